import type { ComponentProps } from "react";
import { describe, expectTypeOf, it } from "vitest";
import type { Readable } from "../shared/store";
import type { BrowseTab } from "./BrowseTab";
import type { DiscoverTab } from "./DiscoverTab";

describe("the catalogue's tabs", () => {
  it("take the top bar's search text as query", () => {
    expectTypeOf<ComponentProps<typeof DiscoverTab>["query"]>().toEqualTypeOf<Readable<string>>();
    expectTypeOf<ComponentProps<typeof BrowseTab>["query"]>().toEqualTypeOf<Readable<string>>();
  });
});
