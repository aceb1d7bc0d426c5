// The editor's terms gate: the sidebar asks for the editor, the terms dialog answers.

import type { PreferencesStore } from "../settings/prefs";
import { createStore, type Store } from "../shared/store";
import type { TabId } from "../shared/tabs";

export type EditorTermsState = {
  open: boolean;
  /** The tab asked for while the terms were not accepted. */
  pendingTab: TabId | null;
  /** The check box keeps its state while the page lives. */
  understood: boolean;
};

export type EditorTerms = Store<EditorTermsState> & {
  /** Switches at once unless the editor is asked for before its terms were accepted. */
  select(id: TabId, setActiveTab: (id: TabId) => void): void;
  accept(setActiveTab: (id: TabId) => void): void;
  decline(): void;
  setUnderstood(understood: boolean): void;
};

export function createEditorTerms(prefs: PreferencesStore, now: () => number = Date.now): EditorTerms {
  const store = createStore<EditorTermsState>({ open: false, pendingTab: null, understood: false });
  return {
    ...store,
    select(id, setActiveTab) {
      const accepted = (prefs.get().editorTosAcceptedAt ?? 0) !== 0;
      if (id !== "editor" || accepted) {
        setActiveTab(id);
        return;
      }
      store.set({ ...store.get(), open: true, pendingTab: id });
    },
    accept(setActiveTab) {
      const { pendingTab } = store.get();
      prefs.update("editorTosAcceptedAt", Math.floor(now() / 1000));
      store.set({ ...store.get(), open: false, pendingTab: null });
      if (pendingTab) setActiveTab(pendingTab);
    },
    decline() {
      store.set({ ...store.get(), open: false, pendingTab: null });
    },
    setUnderstood(understood) {
      store.set({ ...store.get(), understood });
    },
  };
}
