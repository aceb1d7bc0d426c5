import { describe, expect, it, vi } from "vitest";
import { createPreferencesStore } from "../settings/prefs";
import { memoryStorage } from "../shared/storage";
import type { TabId } from "../shared/tabs";
import { createEditorTerms } from "./terms";

function setup(acceptedAt = 0) {
  const prefs = createPreferencesStore(memoryStorage());
  prefs.update("editorTosAcceptedAt", acceptedAt);
  const terms = createEditorTerms(prefs, () => 1_765_880_123_999);
  const shown: TabId[] = [];
  return { prefs, terms, shown, setActiveTab: (id: TabId) => shown.push(id) };
}

describe("the editor's terms gate", () => {
  it("switches at once to any other tab, and to the editor once the terms were accepted", () => {
    const fresh = setup();
    fresh.terms.select("browse", fresh.setActiveTab);
    const accepted = setup(1_700_000_000);
    accepted.terms.select("editor", accepted.setActiveTab);
    expect([fresh.shown, fresh.terms.get().open, accepted.shown, accepted.terms.get().open]).toEqual([["browse"], false, ["editor"], false]);
  });

  it("holds the editor back until accepted, then stores whole seconds and shows it", () => {
    const { prefs, terms, shown, setActiveTab } = setup();
    terms.select("editor", setActiveTab);
    expect([shown, terms.get()]).toEqual([[], { open: true, pendingTab: "editor", understood: false }]);
    terms.setUnderstood(true);
    terms.accept(setActiveTab);
    expect([shown, terms.get(), prefs.get().editorTosAcceptedAt]).toEqual([["editor"], { open: false, pendingTab: null, understood: true }, 1_765_880_123]);
  });

  it("declining forgets the request and stores nothing; the box keeps its tick", () => {
    const { prefs, terms, shown, setActiveTab } = setup();
    const saved = vi.fn();
    prefs.subscribe(saved);
    terms.select("editor", setActiveTab);
    terms.setUnderstood(true);
    terms.decline();
    // Accepting later without a pending request shows nothing new.
    terms.accept(setActiveTab);
    expect([shown, terms.get().understood, prefs.get().editorTosAcceptedAt, saved.mock.calls.length]).toEqual([[], true, 1_765_880_123, 1]);
  });
});
