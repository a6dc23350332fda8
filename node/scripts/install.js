#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// npm's install step: nothing to do when the package holds an addon for
// this platform that loads; otherwise the addon is built from the
// library's source in deps/sha1crypt, and where the tools for that are
// missing the install fails, saying which.
'use strict';
const path = require('path');

const tag = `${process.platform}-${process.arch}`;
const file = path.join(__dirname, '..', 'prebuilds', tag, 'sha1crypt.node');
let why = `no prebuilt addon for ${tag}`;
try {
  require(file);
  process.exit(0);
} catch (e) {
  if (e.code !== 'MODULE_NOT_FOUND') why = `the prebuilt addon for ${tag} does not load (${e.message})`;
}
console.error(`sha1crypt: ${why}; building it from source`);
try {
  const built = require('./build.js').build();
  require(built);
} catch (e) {
  console.error(`sha1crypt: ${e.message}`);
  process.exit(1);
}
