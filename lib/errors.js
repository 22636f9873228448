'use strict';
// A problem with the user's input or options: one line naming the file or
// option and what is wrong, and a stable `code` to branch on. An option is
// named as the caller spells it: `maxTexels` from bake(), `--max-texels` on
// the command line; the message is written once, as a template whose
// options are spelled when it is shown.

// The codes, one for each kind of problem.
const CODES = {
  option: 'ERR_GLOWSIFT_OPTION', // an option's value is refused
  input: 'ERR_GLOWSIFT_INPUT', // the input cannot be read, or is no sound panorama
  inputSize: 'ERR_GLOWSIFT_INPUT_SIZE', // the input's size cannot be baked as asked
  output: 'ERR_GLOWSIFT_OUTPUT', // the output folder cannot be written as asked
  usage: 'ERR_GLOWSIFT_USAGE', // the command line itself
  view: 'ERR_GLOWSIFT_VIEW', // glowsift view cannot serve the folder
};

class OptionName {
  constructor(key, set) {
    this.key = key;
    this.set = set;
  }
}
// An option in a message, by its key in bake()'s options; a flag as the
// advice to set it.
const option = (key) => new OptionName(key, false);
const flag = (key) => new OptionName(key, true);

const API_SPELLING = (key, set) => (set ? `${key}: true` : key);
const CLI_SPELLING = (key) => `--${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

class BakeError extends Error {
  constructor(code, strings, values) {
    super(rendered(strings, values, API_SPELLING));
    this.name = 'BakeError';
    this.code = code;
    // The option the message is about, when it opens with one.
    if (strings[0] === '' && values[0] instanceof OptionName) this.option = values[0].key;
    Object.defineProperty(this, 'template', { value: { strings, values } });
  }

  // The message with each option spelled by `spelling` (key to text).
  spelledWith(spelling) {
    return rendered(this.template.strings, this.template.values, spelling);
  }
}

// A value as a message shows it, whatever it is: symbols, arrays of them
// and objects whose own toString throws included.
function shown(value) {
  if (Array.isArray(value)) return value.map(shown).join(',');
  if (typeof value === 'symbol') return value.toString();
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

// A template's text with each option spelled by `spelling`.
function rendered(strings, values, spelling) {
  const spelled = (value) => (value instanceof OptionName ? spelling(value.key, value.set) : shown(value));
  return strings.reduce((text, s, k) => text + spelled(values[k - 1]) + s);
}

// `problem('option')`...`` is the BakeError of that kind with that message.
const problem =
  (kind) =>
  (strings, ...values) =>
    new BakeError(CODES[kind], [...strings], values);

module.exports = { BakeError, CODES, problem, option, flag, CLI_SPELLING };
