// Makes the npm package's folder and the page's folder from the sources and the built module:
//   node build.mjs WASM VERSION NPM_DIR WEB_DIR
// npm: package.json, talvern.js, talvern.d.ts, wasm.js (the module as base64), README.md, LICENSE.
// web: index.html, page.css, page.js, and talvern.js as a classic script (a page opened from a folder
// cannot load ES modules: browsers refuse module scripts from file://), the module embedded in it.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [wasmFile, version, npmDir, webDir] = process.argv.slice(2);
if (!webDir) {
  console.error("usage: node build.mjs WASM VERSION NPM_DIR WEB_DIR");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);
const read = (...p) => fs.readFileSync(path.join(...p), "utf8");
const write = (dir, name, text) => {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  // Unchanged files keep their time, so nothing downstream rebuilds for nothing.
  if (!fs.existsSync(file) || fs.readFileSync(file, "utf8") !== text) fs.writeFileSync(file, text);
};

const base64 = fs.readFileSync(wasmFile).toString("base64");
const source = read(here, "talvern.js");

const pkg = {
  name: "talvern",
  version,
  description: "DES and three-key TDEA, one block per call, and the payment recipes (KCV, PIN blocks, MACs, DUKPT, ...), as constant-time WebAssembly",
  license: "MIT",
  type: "module",
  main: "./talvern.js",
  types: "./talvern.d.ts",
  exports: { ".": { types: "./talvern.d.ts", default: "./talvern.js" } },
  files: ["talvern.js", "talvern.d.ts", "wasm.js", "README.md", "LICENSE"],
  engines: { node: ">=18" },
  keywords: ["des", "tdea", "3des", "payment", "pin-block", "kcv", "dukpt", "emv", "webassembly"],
};
write(npmDir, "package.json", JSON.stringify(pkg, null, 2) + "\n");
write(npmDir, "talvern.js", source);
write(npmDir, "talvern.d.ts", read(here, "talvern.d.ts"));
write(npmDir, "wasm.js", `// The WebAssembly module of TALVERN ${version}, base64.\nexport const wasm = "${base64}";\n`);
write(npmDir, "README.md", read(here, "README.md").replaceAll("@VERSION@", version));
write(npmDir, "LICENSE", read(root, "LICENSE"));

// The classic script: the module's text with its import replaced by the embedded bytes and its exports
// made plain declarations, inside a function whose result is the page's one global, talvern.
const importLine = 'import { wasm } from "./wasm.js";';
if (!source.includes(importLine)) throw new Error("talvern.js: the import of wasm.js is not where build.mjs expects it");
const classic = source
  .replace(importLine, `const wasm = "${base64}";`)
  .replace(/^export (async function|function|class|const) /gm, "$1 ");
write(webDir, "talvern.js",
  `// TALVERN ${version} for a page: the ES module talvern.js as a classic script, setting the global talvern.\n` +
  `var talvern = (function () {\n"use strict";\n${classic}\nreturn Object.freeze({ load, CheckFailed, MEMORY });\n})();\n`);
for (const name of ["index.html", "page.css", "page.js"]) {
  write(webDir, name, read(root, "web", name).replaceAll("@VERSION@", version));
}
