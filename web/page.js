// The page's forms over the recipes: each form's fields are the tool's options (its `name`s), its result
// goes to the element `<form id>-result`, an input error beside the field it names. Nothing is stored and
// nothing is sent: the page's policy forbids connections, and the forms submit to nothing.
"use strict";

// Each form: how its fields become the recipe's call (positional arguments, then the tool's options).
const calls = {
  "kcv": (t, f) => t.kcv(f.key, { full: f.full }),
  "parity-check": (t, f) => t.parity.check(f.key),
  "parity-fix": (t, f) => t.parity.fix(f.key),
  "combine": (t, f) => t.combine(f.component1, f.component2, f.component3, { kcvOnly: f["kcv-only"] }),
  "encrypt": (t, f) => t.encrypt(f.data, { key: f.key, iv: f.iv }),
  "decrypt": (t, f) => t.decrypt(f.data, { key: f.key, iv: f.iv }),
  "pin-make": (t, f) => t.pin.make({ format: f.format, pin: f.pin, pan: f.pan, key: f.key, fill: f.fill }),
  "pin-read": (t, f) => t.pin.read(f.block, { format: f.format, pan: f.pan, key: f.key }),
  "mac": (t, f) => t.mac(f.data, { key: f.key, algorithm: f.algorithm, padding: f.padding, length: f.length }),
  "dukpt": (t, f) => t.dukpt({ bdk: f.bdk, ksn: f.ksn, keyType: f["key-type"] }),
  "pin-translate": (t, f) => t.pin.translate(f.block, { key: f.key, toKey: f["to-key"], pan: f.pan, format: f.format,
    toFormat: f["to-format"], fill: f.fill }),
  "kek-wrap": (t, f) => t.kek.wrap(f.key, { kek: f.kek }),
  "kek-unwrap": (t, f) => t.kek.unwrap(f.wrapped, { kek: f.kek }),
  "tr31-unwrap": (t, f) => t.tr31.unwrap(f.block, { kbpk: f.kbpk }),
  "tr31-wrap": (t, f) => t.tr31.wrap(f.key, { kbpk: f.kbpk, header: f.header, padding: f.padding }),
  "cvv": (t, f) => t.cvv({ key: f.key, pan: f.pan, expiry: f.expiry, serviceCode: f["service-code"] }),
  "pvv": (t, f) => t.pvv({ key: f.key, pan: f.pan, pin: f.pin, pvki: f.pvki }),
  "ibm3624-offset": (t, f) => t.ibm3624.offset({ key: f.key, pin: f.pin, validationData: f["validation-data"],
    decimalization: f.decimalization, pad: f.pad }),
  "ibm3624-pin": (t, f) => t.ibm3624.pin({ key: f.key, offset: f.offset, validationData: f["validation-data"],
    decimalization: f.decimalization, pad: f.pad }),
  "emv-card-key": (t, f) => t.emv.cardKey({ key: f.key, pan: f.pan, psn: f.psn, option: f.option }),
  "emv-session-key": (t, f) => t.emv.sessionKey({ key: f.key, r: f.r, atc: f.atc }),
  "emv-arqc": (t, f) => t.emv.arqc(f.data, { key: f.key, padding: f.padding }),
  "emv-arpc": (t, f) => t.emv.arpc({ key: f.key, arqc: f.arqc, arc: f.arc, csu: f.csu, proprietary: f.proprietary }),
};

function fieldsOf(form) {
  const fields = {};
  for (const element of form.elements) {
    if (!element.name) continue;
    let value = element.type === "checkbox" ? element.checked : element.value;
    // A paste over several lines (a hex dump, a key block wrapped by a mail program): in hex a line break
    // is a space, in a TR-31 block (data-breaks="join") it is nothing.
    if (element.tagName === "TEXTAREA") value = value.replace(/\r\n?|\n/g, element.dataset.breaks === "join" ? "" : " ");
    fields[element.name] = typeof value === "string" ? value.trim() : value;
  }
  return fields;
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Every form gets a result element after its button and an error element after each field.
function prepare(form) {
  for (const input of form.querySelectorAll("[name]")) {
    const error = element("span", "error");
    error.id = `${form.id}-${input.name}-error`;
    error.setAttribute("aria-live", "polite");
    input.setAttribute("aria-describedby", error.id);
    input.closest("label").after(error);
  }
  const result = element("output", "result");
  result.id = `${form.id}-result`;
  result.setAttribute("for", [...form.querySelectorAll("[name]")].map((i) => i.name).join(" "));
  form.append(result);
}

function clearMessages(form) {
  for (const e of form.querySelectorAll(".error")) e.textContent = "";
  for (const e of form.querySelectorAll("[aria-invalid]")) e.removeAttribute("aria-invalid");
  document.getElementById(`${form.id}-result`)?.replaceChildren();
}

// Whether a result went to the clipboard: "clear" then empties the clipboard too.
let copied = false;

function show(form, r) {
  const out = document.getElementById(`${form.id}-result`);
  const value = element("span", "value", r.result);
  const copy = element("button", "copy", "Copy");
  copy.type = "button";
  copy.addEventListener("click", () => {
    navigator.clipboard.writeText(r.result).then(() => { copy.textContent = "Copied"; copied = true; }, () => {
      getSelection().selectAllChildren(value);  // no clipboard access: selected for the keyboard's copy
      copy.textContent = "Selected: press Ctrl+C";
    });
  });
  const more = Object.entries(r).filter(([k]) => !["command", "result", "warnings"].includes(k))
    .map(([k, v]) => `${k.replace(/_/g, " ")}: ${Array.isArray(v) ? v.join(" ") : v}`).join("\n");
  out.replaceChildren(value, copy);
  if (more) out.append(element("span", "more", more));
  for (const w of r.warnings) out.append(element("span", "warning", "warning: " + w));
}

// An error names the argument as the tool's option: its message goes beside that field (component for
// combine's count goes beside the first), which is marked wrong and given the focus, else into the result.
function showError(form, e) {
  const name = e.argument === "component" ? "component1" : e.argument;
  const beside = name && document.getElementById(`${form.id}-${name}-error`);
  const message = e.message.replace(/^[\w.]+: /, "");
  if (beside) {
    beside.textContent = message;
    const field = form.querySelector(`[aria-describedby="${beside.id}"]`);
    field.setAttribute("aria-invalid", "true");
    field.focus();
  } else document.getElementById(`${form.id}-result`).replaceChildren(element("span", "error", message));
}

// "Clear every field" (clipboard true) also empties the clipboard of a result copied there; leaving the
// page does not, since what was copied is on its way to a paste.
function clearAll(clipboard) {
  if (clipboard === true && copied) navigator.clipboard.writeText("").then(() => { copied = false; }, () => {});
  for (const form of document.forms) {
    form.reset();
    for (const input of form.querySelectorAll("input:not([type=checkbox]), textarea")) input.value = "";
    clearMessages(form);
  }
  const mac = document.querySelector("#mac [name=length]");
  if (mac) mac.value = "8";
}

async function start() {
  const status = document.getElementById("status");
  let t = null;
  // No form ever submits: before the module is loaded, or when it cannot be, a press of Enter computes
  // nothing and sends nothing, not even to this page's own URL (where the fields would land in the
  // history and a server's log; the policy's form-action forbids it too, where a browser knows it).
  for (const form of document.forms) {
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      clearMessages(form);
      if (t === null) {
        showError(form, { argument: null, message: status.textContent });
        return;
      }
      try {
        show(form, calls[form.id](t, fieldsOf(form)));
      } catch (e) {
        if (e instanceof RangeError || e instanceof talvern.CheckFailed) showError(form, e);
        else showError(form, { argument: null, message: String(e.message || e) });
      }
    });
  }
  // Framed by another page (which a policy given in a meta element cannot forbid: frame-ancestors is
  // ignored there), the page could be overlaid to have keys typed into it unseen: it refuses to run.
  if (window.top !== window.self) {
    document.querySelector("main").hidden = true;
    status.textContent = "This page does not run inside a frame: open it in a tab of its own.";
    return;
  }
  for (const form of document.forms) prepare(form);
  document.getElementById("clear").addEventListener("click", () => clearAll(true));
  // Leaving the page empties it, so that the back/forward cache or a restored tab brings back no key.
  window.addEventListener("pagehide", () => clearAll(false));
  try {
    t = await talvern.load();
  } catch (e) {
    status.textContent = `The WebAssembly module did not load: ${e.message}`;
    return;
  }
  status.textContent = "Ready: computed here, sent nowhere.";
  document.body.dataset.ready = "1";
}

start();
