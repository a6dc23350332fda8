# SPDX-License-Identifier: MIT
"""Builds sha1crypt._native: the C library, configured and built by its own
CMake description into a static archive, linked with libsodium's archive
(Argon2id) into one extension module on CPython's limited API (an abi3 wheel
for every CPython from 3.8 on).

The package lives in python/ of the library's source tree and is built from
there: the version and the library both come from the tree above."""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIMITED_API = "0x03080000"  # CPython 3.8


def project_version():
    """The version in the library's CMakeLists.txt: project(... VERSION x.y.z)."""
    path = ROOT / "CMakeLists.txt"
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as e:
        raise SystemExit(f"sha1crypt: {path}: {e.strerror}; build from the "
                         "library's source tree (python/ inside a clone)")
    m = re.search(r"\bproject\s*\(\s*sha1crypt\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if m is None:
        raise SystemExit(f"sha1crypt: no project(sha1crypt VERSION ...) in {path}")
    return m.group(1)


def cache_value(build_dir, name):
    """A variable of the CMake cache in build_dir, or None."""
    try:
        text = (build_dir / "CMakeCache.txt").read_text(encoding="utf-8")
    except OSError:
        return None
    m = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.M)
    return m.group(1) if m else None


class cmake_build_ext(build_ext):
    """Builds libsha1crypt.a with CMake, then the extension against it."""

    def run(self):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise SystemExit("sha1crypt: cmake not found (apt-get install cmake)")
        build_dir = Path(self.build_temp).resolve() / "libsha1crypt"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build_dir),
            "-DBUILD_SHARED_LIBS=OFF",
            "-DSHA1CRYPT_BUILD_TESTS=OFF",
            "-DSHA1CRYPT_BUILD_TOOLS=OFF",
            "-DSHA1CRYPT_BUILD_EXAMPLES=OFF",
            "-DSHA1CRYPT_BUILD_BENCH=OFF",
            "-DCMAKE_BUILD_TYPE=Release",
        ]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = str(min(os.cpu_count() or 1, 6))
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build_dir), "--target", "sha1crypt",
                        "--parallel", jobs], check=True)
        archive = build_dir / "lib" / "libsha1crypt.a"
        if not archive.is_file():
            raise SystemExit(f"sha1crypt: CMake built no {archive}")
        # What libsha1crypt.a needs after it: libsodium's archive (Argon2id,
        # when libsodium-dev is installed), as the library's build names it,
        # so that the module needs no libsodium installed; the shared
        # libsodium when only that was found.
        after = (build_dir / "lib" / "static_link.txt").read_text(encoding="utf-8").split()
        shared = (not after and cache_value(build_dir, "SHA1CRYPT_WITH_ARGON2") not in
                  (None, "OFF") and cache_value(build_dir, "SHA1CRYPT_SODIUM_LIBRARY"))
        for ext in self.extensions:
            ext.extra_objects.append(str(archive))
            ext.depends.append(str(archive))
            ext.extra_objects.extend(after)
            if shared and not shared.endswith("-NOTFOUND"):
                ext.libraries.append("sodium")
        super().run()


native = Extension(
    "sha1crypt._native",
    sources=["src/sha1crypt_native.c", "src/secret.c", "src/errors.c", "src/interrupt.c",
             "src/batches.c", "src/pool.c", "src/pool_object.c", "src/argon2.c"],
    depends=["src/native.h", "src/pool.h"],
    include_dirs=[str(ROOT / "include")],
    define_macros=[("Py_LIMITED_API", LIMITED_API), ("_DEFAULT_SOURCE", None)],
    # The files share helpers, none of them exported: hidden by default.
    extra_compile_args=["-std=c11", "-Wall", "-Wextra", "-fvisibility=hidden"],
    # The library's symbols stay inside the module: only PyInit__native is
    # exported, and no other copy of the library in the process can be
    # bound in place of this one.
    extra_link_args=["-Wl,--exclude-libs,ALL"],
    py_limited_api=True,
)

setup(
    version=project_version(),
    ext_modules=[native],
    cmdclass={"build_ext": cmake_build_ext},
    options={"bdist_wheel": {"py_limited_api": "cp38"}},
)
