// Fails when the page's modules import each other in a loop, or when an import goes up a floor.
// The floors of src/, lowest first: shared/ with bridge.ts; the features (every other folder);
// frame/, which alone knows every feature; main.tsx and start.tsx. A file may import its own floor
// and the floors below it, features each other, as long as no loop forms between the files or
// between the folders. Type-only imports count: they tie the files together as much as others.
// Usage: node frontend/scripts/check-imports.mjs [SRC_DIR]

import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ts = createRequire(path.join(here, "..", "package.json"))("typescript");
const src = path.resolve(process.argv[2] ?? path.join(here, "..", "src"));

const ROOT_FILE_FLOORS = { "bridge.ts": 0, "main.tsx": 3, "start.tsx": 3 };
const FOLDER_FLOORS = { shared: 0, frame: 2 };
const FEATURE_FLOOR = 1;
const FLOOR_NAMES = ["shared/ and bridge.ts", "a feature", "frame/", "the page's entry"];

const problems = [];

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

/** A folder of src/ for a file in one, else the root file itself. */
function unitOf(file) {
  const parts = path.relative(src, file).split(path.sep);
  return parts.length > 1 ? `${parts[0]}/` : parts[0];
}

function floorOf(unit) {
  // A root file's test stands on the file's floor.
  if (!unit.endsWith("/")) return ROOT_FILE_FLOORS[unit.replace(/\.test\.(tsx?)$/, ".$1")];
  return FOLDER_FLOORS[unit.slice(0, -1)] ?? FEATURE_FLOOR;
}

/** The source file a relative specifier names, or undefined (a style sheet, an asset). */
function resolveImport(from, specifier) {
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx")];
  return candidates.find((candidate) => /\.tsx?$/.test(candidate) && fs.existsSync(candidate) && fs.statSync(candidate).isFile());
}

/** Every strongly connected group of more than one node (or a node importing itself). */
function loops(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  function visit(node) {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const target of graph.get(node) ?? []) {
      if (!index.has(target)) {
        visit(target);
        low.set(node, Math.min(low.get(node), low.get(target)));
      } else if (onStack.has(target)) {
        low.set(node, Math.min(low.get(node), index.get(target)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || graph.get(node)?.has(node)) found.push(group.sort());
  }
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return found;
}

const files = sourceFiles(src).sort();
const fileGraph = new Map();
const unitGraph = new Map();
for (const file of files) {
  const name = path.relative(src, file);
  const unit = unitOf(file);
  const floor = floorOf(unit);
  if (floor === undefined) problems.push(`${name} has no floor; give it one in frontend/scripts/check-imports.mjs`);
  fileGraph.set(name, new Set());
  if (!unitGraph.has(unit)) unitGraph.set(unit, new Set());
  const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, "utf8"), true, true);
  for (const { fileName: specifier } of importedFiles) {
    if (!specifier.startsWith(".")) continue;
    const target = resolveImport(file, specifier);
    if (!target) continue;
    const targetName = path.relative(src, target);
    const targetUnit = unitOf(target);
    fileGraph.get(name).add(targetName);
    if (targetUnit !== unit) unitGraph.get(unit).add(targetUnit);
    const targetFloor = floorOf(targetUnit);
    if (floor !== undefined && targetFloor !== undefined && targetFloor > floor) {
      problems.push(`${name} imports ${targetName}: ${FLOOR_NAMES[floor]} may not import ${FLOOR_NAMES[targetFloor]}`);
    }
  }
}

for (const group of loops(fileGraph)) problems.push(`these files import each other in a loop: ${group.join(", ")}`);
for (const group of loops(unitGraph)) problems.push(`these folders import each other in a loop: ${group.join(", ")}`);

for (const problem of problems) console.error(`check-imports: ${problem}`);
if (problems.length > 0) process.exit(1);
console.log(`check-imports: ${files.length} page modules; every import goes down or across; no loop`);
