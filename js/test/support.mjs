// What the tests share: the package under test and the project's test data.
//   TALVERN_JS: the package's talvern.js (the build's); unset, the installed package "talvern".
//   TALVERN_DATA: the project's tests/data folder (CAVP files, published values).
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";

export const talvern = await import(process.env.TALVERN_JS ? pathToFileURL(process.env.TALVERN_JS).href : "talvern");

export const dataDir = process.env.TALVERN_DATA ||
  path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "data");

export const bytes = (hex) => Uint8Array.from(Buffer.from(hex.replace(/\s+/g, ""), "hex"));
export const hex = (b) => Buffer.from(b).toString("hex").toUpperCase();

// A CAVP response file: its cases, each with the section ("ENCRYPT" or "DECRYPT") it is in.
export function readRsp(name) {
  const cases = [];
  let section = null, current = null;
  for (const line of fs.readFileSync(path.join(dataDir, "cavp", name), "utf8").split(/\r?\n/)) {
    const header = /^\[(ENCRYPT|DECRYPT)\]/.exec(line);
    if (header) { section = header[1]; continue; }
    const field = /^(\w+) = ([0-9a-fA-F]*)$/.exec(line.trim());
    if (!field) continue;
    if (field[1] === "COUNT") { current = { section, count: Number(field[2]) }; cases.push(current); }
    else current[field[1]] = field[2];
  }
  return cases;
}
