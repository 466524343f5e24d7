// The page in a real browser: Debian's chromium, headless, driven by puppeteer-core. Every form against the
// recipes' published values, bad input showing its message beside the field, "clear" emptying every field,
// nothing in storage, and no network request over the whole session: every request the page makes is
// seen through the DevTools protocol (Fetch interception) and anything not from its own folder is
// refused and counted; then the same page from a static server: the clipboard, the back/forward cache,
// a frame around it, a module that cannot load. A screenshot goes to TALVERN_SCREENSHOT.
//   TALVERN_PAGE=.../web/index.html TALVERN_SCREENSHOT=out.png [CHROMIUM=/usr/bin/chromium] node --test page.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import http from "node:http";
import puppeteer from "puppeteer-core";
import { parse } from "../test/command.mjs";
import { KNOWN, BAD } from "../test/known.mjs";

const vectors = JSON.parse(fs.readFileSync(new URL("../../tests/data/payment/vectors.json", import.meta.url), "utf8"));

const pagePath = path.resolve(process.env.TALVERN_PAGE);
const pageUrl = pathToFileURL(pagePath).href;
const folderUrl = pathToFileURL(path.dirname(pagePath)).href + "/";
const shot = path.resolve(process.env.TALVERN_SCREENSHOT);

let browser, page, profile;
const requests = [], refused = [];

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "talvern-chromium-"));
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--disable-gpu", "--disable-quic", `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");  // chromium refuses root otherwise
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args });
  page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 1800 });
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    requests.push(request.url());
    if (request.url().startsWith(folderUrl)) request.continue();
    else { refused.push(request.url()); request.abort(); }
  });
  const start = Date.now();
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready='1']", { timeout: 20000 });
  console.log(`page ready ${Date.now() - start} ms after navigation from file://`);
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// The form and its fields for a tool command line (the page's forms mirror the commands).
const POSITIONAL = { kcv: ["key"], "parity-check": ["key"], "parity-fix": ["key"], combine: ["component1", "component2", "component3"],
  encrypt: ["data"], decrypt: ["data"], "pin-read": ["block"], mac: ["data"], "pin-make": [], dukpt: [] };
function formFor(argv) {
  const { path: p, positionals, options } = parse(argv);
  const id = p.map((n) => n.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase())).join("-");
  const fields = {};
  positionals.forEach((v, i) => { fields[POSITIONAL[id][i] ?? `extra${i}`] = v; });
  for (const [k, v] of Object.entries(options)) fields[k.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase())] = v;
  return { id, fields };
}

// Fills a form (emptying what is not given), submits it, and returns its result and error texts. null when
// the page cannot express the input (a select with no such option, a field the form lacks).
// strict: a select left out is not expressible either (the page always has one of its options chosen).
async function submit(id, fields, strict = false) {
  return page.evaluate((id, fields, strict) => {
    const form = document.getElementById(id);
    for (const name of Object.keys(fields)) if (!form.elements[name]) return null;
    for (const el of form.querySelectorAll("[name]")) {
      const v = fields[el.name];
      if (el.type === "checkbox") el.checked = v === true;
      else if (el.tagName === "SELECT") {
        if (v === undefined && strict) return null;
        if (v === undefined) { el.selectedIndex = 0; continue; }
        if (![...el.options].some((o) => o.value === v)) return null;
        el.value = v;
      } else el.value = v === undefined ? (el.name === "length" ? "8" : "") : v;
    }
    form.querySelector("button:not([type=button])").click();
    const result = document.getElementById(`${id}-result`);
    const errors = {};
    for (const e of form.querySelectorAll(".error")) if (e.textContent) errors[e.id] = e.textContent;
    return { value: result.querySelector(".value")?.textContent ?? "", text: result.textContent, errors };
  }, id, fields, strict);
}

test("every form reproduces the published values", async () => {
  let checked = 0;
  for (const [source, argv, first, more] of KNOWN) {
    const { id, fields } = formFor(argv);
    const r = await submit(id, fields);
    assert.ok(r, `${argv.join(" ")}: the form ${id} lacks a field`);
    assert.equal(r.value, first, `${argv.join(" ")} (${source}) in #${id}: ${JSON.stringify(r)}`);
    for (const m of more) {
      const [name, ...value] = m.split(" ");
      assert.ok(r.text.includes(`${name.replace(/_/g, " ")}: ${value.join(" ")}`), `${argv.join(" ")}: ${m} not in ${r.text}`);
    }
    checked++;
  }
  console.log(`${checked} published values reproduced in the page`);
});

test("the payment forms reproduce tests/data/payment's published values", async () => {
  const expect = async (id, fields, want, what) => {
    const r = await submit(id, fields);
    assert.ok(r, `${id} lacks a field of ${Object.keys(fields)}`);
    assert.equal(r.value, want, `${what} in #${id}: ${JSON.stringify(r)}`);
    return r.value;
  };
  let checked = 0;
  for (const c of vectors.cvv) checked += !!await expect("cvv", { key: c.key, pan: c.pan, expiry: c.expiry, "service-code": c.service_code }, c.cvv, c.id);
  for (const c of vectors.pvv) checked += !!await expect("pvv", { key: c.key, pan: c.pan, pin: c.pin, pvki: String(c.pvki) }, c.pvv, c.id);
  for (const c of vectors.ibm3624) {
    const f = { key: c.key, "validation-data": c.validation_data, decimalization: c.decimalization, pad: c.pad };
    await expect("ibm3624-offset", { ...f, pin: c.pin }, c.offset, c.id);
    await expect("ibm3624-pin", { ...f, offset: c.offset }, c.pin, c.id);
    checked += 2;
  }
  for (const c of vectors.translate) {
    const key = (await submit("dukpt", { bdk: c.bdk, ksn: c.ksn, "key-type": "pin" })).value;
    const toKey = (await submit("dukpt", { bdk: c.bdk, ksn: c.to_ksn, "key-type": "pin" })).value;
    checked += !!await expect("pin-translate", { key, "to-key": toKey, pan: c.pan, format: String(c.format),
      "to-format": String(c.to_format), block: c.block }, c.out, c.id);
  }
  for (const c of vectors.kek) {
    await expect("kek-wrap", { kek: c.kek, key: c.key }, c.wrapped, c.id);
    await expect("kek-unwrap", { kek: c.kek, wrapped: c.wrapped }, c.key, c.id);
    checked += 2;
  }
  for (const c of vectors.tr31) {
    checked += !!await expect("tr31-unwrap", { kbpk: c.kbpk, block: c.block }, c.key, c.id);
    if (c.block.slice(12, 14) !== "00") continue;
    const made = (await submit("tr31-wrap", { kbpk: c.kbpk, header: c.block.slice(0, 16), key: c.key })).value;
    await expect("tr31-unwrap", { kbpk: c.kbpk, block: made }, c.key, `${c.id} wrapped in the page`);
  }
  for (const c of vectors.emv) {
    let icc = c.icc_mk, sk = c.sk;
    if (c.imk && icc) checked += !!await expect("emv-card-key", { key: c.imk, pan: c.pan, psn: c.psn, option: c.option.toLowerCase() }, icc, c.id);
    if (c.mk && c.r && sk) checked += !!await expect("emv-session-key", { key: c.mk, r: c.r }, sk, c.id);
    if (sk && c.ac_data) checked += !!await expect("emv-arqc", { key: sk, padding: String(c.padding), data: c.ac_data }, c.arqc, c.id);
    if (sk && c.arpc1 && c.arpc1.key === "sk") checked += !!await expect("emv-arpc", { key: sk, arqc: c.arqc, arc: c.arpc1.arc }, c.arpc1.arpc, c.id);
    if (sk && c.arpc2)
      checked += !!await expect("emv-arpc", { key: sk, arqc: c.arqc, csu: c.arpc2.csu, proprietary: c.arpc2.proprietary }, c.arpc2.arpc, c.id);
  }
  console.log(`${checked} payment values reproduced in the page`);
});

test("bad input shows its message beside the field it names, and no result", async () => {
  let shown = 0;
  for (const [argv, name] of BAD) {
    const { id, fields } = formFor(argv);
    const r = await submit(id, fields, true);
    if (r === null) continue;  // a choice the page's selects do not offer, or a fourth component
    assert.equal(r.value, "", `${argv.join(" ")}: a result was shown`);
    // combine's count ("component") shows beside the component that is missing.
    const beside = Object.keys(r.errors).filter((k) => k === `${id}-${name}-error` || (name === "component" && k.startsWith(`${id}-component`)));
    assert.equal(beside.length, 1, `${argv.join(" ")}: no message beside ${name}: ${JSON.stringify(r.errors)}`);
    shown++;
  }
  assert.ok(shown >= 40, `only ${shown} bad inputs could be entered`);
  const r = await submit("pin-make", { format: "0", pin: "123", pan: "4012345678909" });
  assert.match(r.errors["pin-make-pin-error"], /must be 4 to 12 decimal digits/);
  const K = "0123456789ABCDEFFEDCBA9876543210";
  for (const [id, fields, name] of [
    ["cvv", { key: K, pan: "4123456789012345", expiry: "870", "service-code": "101" }, "expiry"],
    ["pvv", { key: K, pan: "1122334455667788", pin: "4524", pvki: "12" }, "pvki"],
    ["ibm3624-offset", { key: K, pin: "1234", "validation-data": "1122", decimalization: "12345" }, "decimalization"],
    ["emv-session-key", { key: K, r: "001C" }, "r"],
    ["emv-arpc", { key: K, arqc: "1234567890ABCDEF" }, "arc"],
    ["tr31-unwrap", { kbpk: K, block: "B0096P0TE00E0000" }, "block"],
    ["pin-translate", { key: K, "to-key": "01", pan: "4012345678909", block: "1B9C1845EB993A7A" }, "to-key"],
    ["kek-wrap", { kek: K, key: "0123" }, "key"],
  ]) {
    const e = await submit(id, fields);
    assert.equal(e.value, "", `${id}: a result was shown`);
    assert.ok(e.errors[`${id}-${name}-error`], `${id}: no message beside ${name}: ${JSON.stringify(e.errors)}`);
  }
});

test("hex pasted over several lines: line breaks count as spaces, a TR-31 block's lines are joined", async () => {
  // FIPS 81's ECB example ("Now is the time for all "), as a hex dump pasted with CR/LF and LF.
  const r = await submit("encrypt", { key: "0123456789ABCDEF", data: "4E6F772069732074\r\n68652074696D6520\n666F7220616C6C20\r\n" });
  assert.equal(r.value, "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53", JSON.stringify(r));
  const c = vectors.tr31[0];
  const u = await submit("tr31-unwrap", { kbpk: c.kbpk, block: c.block.slice(0, 40) + "\r\n" + c.block.slice(40) + "\n" });
  assert.equal(u.value, c.key, JSON.stringify(u));
});

test("the field that is wrong is marked and focused, and unmarked once it is right", async () => {
  const bad = await page.evaluate(() => {
    const form = document.getElementById("pin-make");
    form.elements.pin.value = "12a4";
    form.elements.pan.value = "4012345678909";
    form.querySelector("button:not([type=button])").click();
    const pin = form.elements.pin;
    return { invalid: pin.getAttribute("aria-invalid"), focused: document.activeElement === pin,
      describedBy: document.getElementById(pin.getAttribute("aria-describedby"))?.textContent ?? "",
      others: [...form.querySelectorAll("[aria-invalid=true]")].map((e) => e.name) };
  });
  assert.deepEqual({ ...bad, describedBy: /decimal digits/.test(bad.describedBy) },
    { invalid: "true", focused: true, describedBy: true, others: ["pin"] });
  const good = await submit("pin-make", { format: "0", pin: "1234", pan: "4012345678909" });
  assert.equal(good.value, "041274EDCBA9876F");  // ISO 9564-1 format 0, the clear block
  assert.equal(await page.$$eval("#pin-make [aria-invalid=true]", (e) => e.length), 0);
});

test("a key custodian is told that a browser is no HSM; each warning stands on a line of its own", async () => {
  const caution = await page.$eval("header", (h) => h.innerText);
  assert.match(caution, /not an HSM/);
  assert.match(caution, /clear/i);
  await submit("combine", { component1: "0123456789ABCDEF", component2: "0123456789ABCDEF" });
  const lines = await page.$$eval("#combine-result .warning", (ws) => ws.map((w) => {
    const rects = [...w.getClientRects()];
    return { left: rects[0].left, result: w.parentElement.getBoundingClientRect().left, words: w.textContent };
  }));
  assert.ok(lines.length >= 1, "no warning shown");
  for (const l of lines) assert.equal(l.left, l.result, `warning not at the start of a line: ${l.words}`);
});

test("no text is offered to the browser's services: translation off, spell check off in every field", async () => {
  const offered = await page.evaluate(() => ({
    translate: document.documentElement.translate,
    notranslate: document.querySelector("meta[name=google]")?.content,
    spellchecked: [...document.querySelectorAll("input:not([type=checkbox]), textarea")].filter((e) => e.spellcheck)
      .map((e) => `${e.form.id} ${e.name}`),
  }));
  assert.deepEqual(offered, { translate: false, notranslate: "notranslate", spellchecked: [] });
});

test("on a narrow screen (a phone, a split window) the forms fit its width", async () => {
  await page.setViewport({ width: 375, height: 800 });
  try {
    assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollWidth <= innerWidth, innerWidth]), [true, 375]);
  } finally {
    await page.setViewport({ width: 1200, height: 1800 });
  }
});

test("a screenshot of results, the page's text checked", async () => {
  await submit("kcv", { key: "0123456789ABCDEF FEDCBA9876543210" });
  await submit("pin-make", { format: "0", pin: "1234", pan: "4012345678909", key: "042666B49184CF5C 68DE9628D0397B36" });
  await submit("dukpt", { bdk: "0123456789ABCDEF FEDCBA9876543210", ksn: "FFFF9876543210E00001", "key-type": "pin" });
  await submit("mac", { key: "0123456789ABCDEF FEDCBA9876543210", algorithm: "3", padding: "1", length: "4",
    data: Buffer.from("Now is the time for all ").toString("hex") });
  await submit("pin-read", { format: "0", pan: "4012345678909", block: "041274EDCBA9876F", key: "0123456789ABCDEF" });
  const text = await page.evaluate(() => document.body.innerText);
  for (const v of ["08D7B4", "1B9C1845EB993A7A", "042666B49184CF5C68DE9628D0397B36", "A1C72E74", "is not a format 0 PIN block"])
    assert.ok(text.includes(v), `${v} not on the page`);
  fs.mkdirSync(path.dirname(shot), { recursive: true });
  await page.screenshot({ path: shot, fullPage: true });
  console.log(`screenshot: ${shot}`);
});

test("a KCV's time in the page", async () => {
  const us = await page.evaluate(async () => {
    const t = await talvern.load();
    const n = 2000, start = performance.now();
    for (let i = 0; i < n; i++) t.kcv("0123456789ABCDEFFEDCBA9876543210");
    return ((performance.now() - start) / n) * 1000;
  });
  console.log(`kcv in the page: ${us.toFixed(1)} us a call (two-key TDEA, parse and wipe included)`);
});

test("clear empties every field and result; nothing is stored", async () => {
  await page.click("#clear");
  const left = await page.evaluate(async () => {
    const filled = [...document.querySelectorAll("input:not([type=checkbox]), textarea")]
      .filter((e) => e.value !== "" && !(e.name === "length" && e.value === "8")).map((e) => `${e.form.id} ${e.name}`);
    const results = [...document.querySelectorAll("output")].filter((o) => o.textContent !== "").map((o) => o.id);
    const errors = [...document.querySelectorAll(".error")].filter((o) => o.textContent !== "").map((o) => o.id);
    let stored = 0;
    try { stored = localStorage.length + sessionStorage.length; } catch { /* storage refused under file:// */ }
    const databases = (await indexedDB.databases()).map((d) => d.name);
    const caches = globalThis.caches ? await globalThis.caches.keys() : [];
    return { filled, results, errors, stored, cookie: document.cookie, databases, caches };
  });
  assert.deepEqual(left, { filled: [], results: [], errors: [], stored: 0, cookie: "", databases: [], caches: [] });
});

test("the policy forbids connections, and none was made", async () => {
  const blocked = await page.evaluate(async () => {
    try { await fetch("https://example.invalid/"); return false; } catch { return true; }
  });
  assert.ok(blocked, "fetch was not refused");
  assert.deepEqual(refused, [], "requests the page made outside its folder");
  assert.ok(requests.every((u) => u.startsWith(folderUrl)), JSON.stringify(requests));
  console.log(`requests: ${requests.length}, all from the page's folder: ${requests.map((u) => path.basename(u)).join(" ")}`);
});

test("the same page from a static server: it loads, computes, and requests nothing beyond its origin", async () => {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const folder = path.dirname(pagePath);
  const server = http.createServer((req, res) => {
    const name = path.basename(new URL(req.url, "http://x").pathname) || "index.html";
    // Another site's page that frames this one (as one on another origin would, to overlay it).
    if (name === "framing.html") { res.writeHead(200, { "Content-Type": "text/html" }).end('<iframe src="index.html"></iframe>'); return; }
    // The page with a module that cannot load (a file left out of a copy, a browser without WebAssembly).
    if (req.url === "/broken/talvern.js") { res.writeHead(200, { "Content-Type": "text/javascript" }).end("var talvern = null;"); return; }
    if (name === "elsewhere.html") { res.writeHead(200, { "Content-Type": "text/html" }).end("<p>another page</p>"); return; }
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { "Content-Type": types[path.extname(name)] || "application/octet-stream" }).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}/`;
  await browser.defaultBrowserContext().overridePermissions(origin.slice(0, -1), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
  const served = await browser.newPage();
  const outside = [];
  await served.setRequestInterception(true);
  served.on("request", (r) => { if (r.url().startsWith(origin)) r.continue(); else { outside.push(r.url()); r.abort(); } });
  try {
    await served.goto(origin + "index.html");
    await served.waitForSelector("body[data-ready='1']", { timeout: 20000 });
    await served.type("#kcv [name=key]", "0123456789ABCDEF FEDCBA9876543210");
    await served.click("#kcv button:not([type=button])");
    assert.equal(await served.$eval("#kcv-result .value", (e) => e.textContent), "08D7B4");
    // Copied, the result is on the clipboard; "clear" takes it off again.
    await served.click("#kcv-result .copy");
    await served.waitForFunction(() => document.querySelector("#kcv-result .copy").textContent === "Copied");
    assert.equal(await served.evaluate(() => navigator.clipboard.readText()), "08D7B4");
    await served.click("#clear");
    await served.waitForFunction(async () => (await navigator.clipboard.readText()) === "", { timeout: 5000 });
    await served.type("#kcv [name=key]", "0123456789ABCDEF FEDCBA9876543210");
    await served.click("#kcv button:not([type=button])");
    // Leaving the page and coming back (the back/forward cache keeps a page whole): nothing of it is left,
    // but what was copied stays on the clipboard for the paste it was copied for.
    await served.click("#kcv-result .copy");
    await served.waitForFunction(() => document.querySelector("#kcv-result .copy").textContent === "Copied");
    await served.goto(origin + "elsewhere.html");
    assert.equal(await served.evaluate(() => navigator.clipboard.readText()), "08D7B4", "leaving the page emptied the clipboard");
    await served.goBack();
    assert.deepEqual(await served.evaluate(() => [document.querySelector("#kcv [name=key]").value, document.getElementById("kcv-result").textContent]),
      ["", ""], "the key and its result came back with the page");
    // Framed by another page (a meta policy cannot say frame-ancestors): it refuses to run.
    await served.goto(origin + "framing.html");
    const frame = await (await served.waitForSelector("iframe")).contentFrame();
    await frame.waitForFunction(() => /frame/.test(document.getElementById("status")?.textContent ?? ""), { timeout: 20000 });
    assert.equal(await frame.evaluate(() => [document.body.dataset.ready, document.querySelector("main").hidden].join()), ",true");
    // Where the page may not write the clipboard, Copy selects the result and says to copy it by key.
    const denied = await browser.createBrowserContext();
    try {
      await denied.overridePermissions(origin.slice(0, -1), []);
      const p = await denied.newPage();
      await p.goto(origin + "index.html");
      await p.waitForSelector("body[data-ready='1']", { timeout: 20000 });
      await p.type("#kcv [name=key]", "0123456789ABCDEF FEDCBA9876543210");
      await p.click("#kcv button:not([type=button])");
      await p.click("#kcv-result .copy");
      await p.waitForFunction(() => document.querySelector("#kcv-result .copy").textContent !== "Copy", { timeout: 5000 });
      assert.deepEqual(await p.evaluate(() => [document.querySelector("#kcv-result .copy").textContent, String(getSelection())]),
        ["Selected: press Ctrl+C", "08D7B4"]);
    } finally {
      await denied.close();
    }
    // With no module, Enter in a field submits nothing, not even to the page's own URL, and says why.
    const broken = await browser.newPage();
    try {
      await broken.goto(origin + "broken/index.html");
      await broken.waitForFunction(() => /did not load/.test(document.getElementById("status").textContent));
      const violations = [];
      await broken.exposeFunction("violation", (v) => violations.push(v));
      await broken.evaluate(() => document.addEventListener("securitypolicyviolation", (e) => window.violation(e.violatedDirective)));
      await broken.type("#kcv [name=key]", "0123456789ABCDEF");
      await broken.keyboard.press("Enter");
      await broken.waitForFunction(() => /did not load/.test(document.getElementById("kcv-result").textContent));
      assert.deepEqual([broken.url(), violations], [origin + "broken/index.html", []]);
    } finally {
      await broken.close();
    }
    assert.deepEqual(outside, []);
  } finally {
    await served.close();
    server.close();
  }
});
