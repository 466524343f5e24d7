// A tool command line as the package's call: talvern pin make --format 0 --pin 1234 ... is
// t.pin.make({ format: "0", pin: "1234", ... }). Positional arguments come first, in order, then one object
// of the options, named as the tool's in camelCase (--key-type: keyType); flags are true.
const FLAGS = new Set(["--full", "--kcv-only"]);
const NESTED = new Set(["parity", "pin", "kek", "tr31", "ibm3624", "emv"]);
// The positional arguments each command takes (combine: 2 or 3, as given).
const ARITY = { kcv: 1, "parity.check": 1, "parity.fix": 1, encrypt: 1, decrypt: 1, "pin.make": 0, "pin.read": 1, mac: 1, dukpt: 0,
  "pin.translate": 1, "kek.wrap": 1, "kek.unwrap": 1, "tr31.wrap": 1, "tr31.unwrap": 1, cvv: 0, pvv: 0, "ibm3624.offset": 0,
  "ibm3624.pin": 0, "emv.cardKey": 0, "emv.sessionKey": 0, "emv.arqc": 1, "emv.arpc": 0 };
const camel = (name) => name.replace(/-(\w)/g, (_, c) => c.toUpperCase());

export function parse(argv) {
  const path = [argv[0]];
  let i = 1;
  if (NESTED.has(argv[0])) path.push(camel(argv[i++]));
  const positionals = [], options = {};
  for (; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith("--")) { positionals.push(a); continue; }
    const name = camel(a.slice(2));
    options[name] = FLAGS.has(a) ? true : argv[++i];
  }
  return { path, positionals, options };
}

export function call(t, argv) {
  const { path, positionals, options } = parse(argv);
  const target = path.length === 2 ? t[path[0]] : t;
  const arity = ARITY[path.join(".")];
  if (arity !== undefined) while (positionals.length < arity) positionals.push(undefined);
  return target[path[path.length - 1]](...positionals, options);
}

// The tool's text form of a result's field: "name value", arrays joined by spaces.
export const fieldLine = (name, value) => `${name} ${Array.isArray(value) ? value.join(" ") : String(value)}`;
