#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Builds the addon with CMake (CMakeLists.txt beside this folder) into
// prebuilds/<platform>-<arch>/sha1crypt.node, where index.js loads it.
//
//   node scripts/build.js            the addon for this machine
//   node scripts/build.js --arm64    linux-arm64, with Debian's cross g++
//   node scripts/build.js --pack     what `npm pack` ships: this machine's
//                                    addon, linux-arm64's when the cross
//                                    compiler is there, and the library's
//                                    source in deps/sha1crypt
//
// The headers are those of the Node.js that runs this script (Node-API's
// are the same for every architecture); none is ever downloaded.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const here = path.resolve(__dirname, '..');

// The library's source tree: the directory above in a clone, deps/sha1crypt
// in the npm package.
function libraryRoot() {
  for (const dir of [path.join(here, '..'), path.join(here, 'deps', 'sha1crypt')]) {
    const file = path.join(dir, 'CMakeLists.txt');
    if (fs.existsSync(file) && /\bproject\s*\(\s*sha1crypt\b/.test(fs.readFileSync(file, 'utf8'))) {
      return dir;
    }
  }
  return null;
}

// project(sha1crypt VERSION x.y.z) of the library's CMakeLists.txt.
function libraryVersion(root) {
  const text = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8');
  const m = /\bproject\s*\(\s*sha1crypt\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)/.exec(text);
  if (!m) throw new Error(`no project(sha1crypt VERSION ...) in ${root}/CMakeLists.txt`);
  return m[1];
}

function checkVersion(root) {
  const pkg = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));
  const lib = libraryVersion(root);
  if (pkg.version !== lib) {
    throw new Error(`package.json has version ${pkg.version}, the library ${lib}: ` +
      'set package.json\'s "version" to the library\'s');
  }
}

function nodeIncludeDir() {
  const dirs = [
    path.resolve(process.execPath, '..', '..', 'include', 'node'),
    '/usr/include/node',
    '/usr/local/include/node',
  ];
  return dirs.find((d) => fs.existsSync(path.join(d, 'node_api.h'))) || null;
}

function have(cmd) {
  return spawnSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' }).status === 0;
}

// What a build from source lacks on this machine, as a list of sentences.
function missing(root, cross) {
  const out = [];
  if (!root) out.push('the library\'s source (deps/sha1crypt, or a clone of the source tree)');
  if (!have('cmake')) out.push('cmake 3.20 or later');
  const cc = cross ? ['aarch64-linux-gnu-gcc', 'aarch64-linux-gnu-g++'] : ['cc', 'c++'];
  for (const c of cc) if (!have(c)) out.push(`${c} (a C11 and C++20 compiler: g++ 12 or clang 14)`);
  if (!have('ninja') && !have('make')) out.push('make or ninja');
  if (!nodeIncludeDir()) out.push('Node.js\'s headers (node_api.h, in the nodejs or libnode-dev package)');
  return out;
}

function run(cmd, args) {
  execFileSync(cmd, args, { stdio: 'inherit' });
}

// Builds the addon for tag (platform-arch) and returns its path. argon2:
// Argon2id required (libsodium's archive linked in), as in the package's
// prebuilt addons; otherwise it is in when libsodium-dev is installed.
function build({ arm64 = false, argon2 = false } = {}) {
  const root = libraryRoot();
  const lack = missing(root, arm64);
  if (lack.length) {
    const err = new Error('building sha1crypt from source needs ' + lack.join(', '));
    err.code = 'ERR_SHA1CRYPT_BUILD';
    throw err;
  }
  checkVersion(root);
  const tag = arm64 ? 'linux-arm64' : `${process.platform}-${process.arch}`;
  const dir = path.join(here, 'build', tag);
  const args = ['-S', here, '-B', dir, '-DCMAKE_BUILD_TYPE=Release',
    `-DSHA1CRYPT_SOURCE_DIR=${root}`, `-DNODE_INCLUDE_DIR=${nodeIncludeDir()}`];
  // SHA1CRYPT_WERROR=ON in the environment: warnings as errors (CI).
  if (process.env.SHA1CRYPT_WERROR) args.push(`-DSHA1CRYPT_WERROR=${process.env.SHA1CRYPT_WERROR}`);
  args.push(`-DSHA1CRYPT_WITH_ARGON2=${argon2 ? 'ON' : 'AUTO'}`);
  if (arm64) args.push(`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`);
  if (have('ninja') && !fs.existsSync(path.join(dir, 'CMakeCache.txt'))) args.push('-G', 'Ninja');
  run('cmake', args);
  run('cmake', ['--build', dir, '--target', 'sha1crypt_node', '--parallel', '4']);
  const dest = path.join(here, 'prebuilds', tag);
  fs.mkdirSync(dest, { recursive: true });
  const file = path.join(dest, 'sha1crypt.node');
  fs.copyFileSync(path.join(dir, 'sha1crypt.node'), file);
  return file;
}

// Copies the library's source, what its CMake build of the archive reads,
// into deps/sha1crypt, and its licence beside package.json.
function vendor() {
  const root = libraryRoot();
  const dest = path.join(here, 'deps', 'sha1crypt');
  if (path.resolve(root) === dest) return;
  fs.rmSync(dest, { recursive: true, force: true });
  fs.mkdirSync(dest, { recursive: true });
  for (const name of ['CMakeLists.txt', 'LICENSE', 'include', 'lib', 'cmake', path.join('bindings', 'lane_pool')]) {
    fs.cpSync(path.join(root, name), path.join(dest, name), { recursive: true });
  }
  fs.copyFileSync(path.join(root, 'LICENSE'), path.join(here, 'LICENSE'));
}

module.exports = { build, missing, libraryRoot };

if (require.main === module) {
  try {
    const argv = process.argv.slice(2);
    if (argv.includes('--pack')) {
      // Only what this run builds goes in: no addon left from an earlier one.
      fs.rmSync(path.join(here, 'prebuilds'), { recursive: true, force: true });
      console.log(`built ${build({ argon2: true })}`);
      const lack = missing(libraryRoot(), true);
      if (lack.length === 0) console.log(`built ${build({ arm64: true, argon2: true })}`);
      else console.log(`linux-arm64 left out: it needs ${lack.join(', ')}`);
      vendor();
      console.log(`prebuilt addons in the package: ${fs.readdirSync(path.join(here, 'prebuilds')).sort().join(', ')}`);
    } else {
      console.log(`built ${build({ arm64: argv.includes('--arm64') })}`);
    }
  } catch (e) {
    console.error(`sha1crypt: ${e.message}`);
    process.exit(1);
  }
}
