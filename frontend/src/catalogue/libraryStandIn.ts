// Until the pack library is part of the page, this stands in for the three members the catalogue
// uses: install requests are remembered as queued for this page load, and nothing is installed.

import { useMemo, useState } from "react";
import { IDLE, type PackDescriptor, type PackInstallStatus } from "./install";

export type PackLibrary = {
  requestPackInstall: (descriptor: PackDescriptor) => void;
  resolveStatusById: (id: string) => PackInstallStatus;
  statusBySlug: (slug: string) => PackInstallStatus;
};

export function usePackLibraryStandIn(): PackLibrary {
  const [requested, setRequested] = useState<PackDescriptor[]>([]);
  return useMemo(() => {
    const queued = (match: (descriptor: PackDescriptor) => boolean): PackInstallStatus =>
      requested.some(match) ? { kind: "queued" } : IDLE;
    return {
      requestPackInstall: (descriptor) => setRequested((list) => (list.some((d) => d.id === descriptor.id) ? list : [descriptor, ...list])),
      resolveStatusById: (id) => queued((descriptor) => descriptor.id === id),
      statusBySlug: (slug) => queued((descriptor) => descriptor.slug === slug),
    };
  }, [requested]);
}
