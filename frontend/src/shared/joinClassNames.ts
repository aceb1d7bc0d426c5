import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type ClassInput = ClassValue;

/**
 * Joins class names (texts, numbers, lists, and maps whose truthy keys count), skipping empty
 * values, then lets a later utility class override an earlier one of the same kind, so a class a
 * caller passes wins over the component's own default.
 */
export function joinClassNames(...inputs: ClassInput[]): string {
  return twMerge(clsx(inputs));
}
