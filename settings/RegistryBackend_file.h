// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store as one file per user, where there is no registry (its
// workings: RegistryBackend_file.cpp; its syntax: RegFile.h).
#pragma once

#include <string>

namespace tekvar {

// The store file of this user: $XDG_CONFIG_HOME/Quorvane/Tekvar.reg, with
// $HOME/.config in place of $XDG_CONFIG_HOME when that is unset or not an
// absolute path. Empty when no home folder is known.
std::string SettingsFilePath();

} // namespace tekvar
