#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the s390x cross build, its tests under qemu-user (.ci/cross.sh).
exec bash "$(dirname "$0")/cross.sh" s390x
