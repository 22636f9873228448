'use strict';
// A problem with the user's input or options: its message is the one line
// the command line shows, naming the file or option and what is wrong.
class BakeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'BakeError';
  }
}

module.exports = { BakeError };
