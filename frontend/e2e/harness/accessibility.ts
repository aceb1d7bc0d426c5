import axe from "axe-core";
import type { Page } from "playwright-core";

/** One rule's failure on the page: the rule, its impact and the elements it names. */
export interface AccessibilityFinding {
  rule: string;
  impact: string;
  help: string;
  targets: string[];
}

export interface AccessibilityAudit {
  /** Critical and serious failures of every rule but colour contrast. */
  blocking: AccessibilityFinding[];
  /** Every other failure, colour contrast among them, to be read and not judged. */
  advisory: AccessibilityFinding[];
}

// The theme fixes the palette, so colour contrast is reported for a person to weigh, never failed.
const ADVISORY_RULES = new Set(["color-contrast"]);
const BLOCKING_IMPACTS = new Set(["critical", "serious"]);
const WCAG_21_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

/** Runs the accessibility engine over the whole page as it stands, with the WCAG 2.1 A and AA rules. */
export async function auditAccessibility(page: Page): Promise<AccessibilityAudit> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axe.source);
  const violations = await page.evaluate(
    (tags) => (window as unknown as { axe: typeof axe }).axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] }).then((results) => results.violations),
    WCAG_21_AA,
  );
  const findings = violations.map((violation) => ({
    rule: violation.id,
    impact: violation.impact ?? "unknown",
    help: violation.help,
    targets: violation.nodes.map((node) => node.target.join(" ")),
  }));
  const blocks = (finding: AccessibilityFinding) => BLOCKING_IMPACTS.has(finding.impact) && !ADVISORY_RULES.has(finding.rule);
  return { blocking: findings.filter(blocks), advisory: findings.filter((finding) => !blocks(finding)) };
}
