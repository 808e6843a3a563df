// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Firebird's user and password beside Qt's driver (internal to db/): Qt's
// driver always hands the client a user and a password, so the client's own
// ISC_USER and ISC_PASSWORD are read here, or the alias's credentials file.
#include <string>

namespace folha {

struct TFirebirdCredentials {
  std::string User, Password;  // empty when not given
};

// File empty: ISC_USER and ISC_PASSWORD of the environment. Otherwise what File
// gives for them, and nothing of the environment: lines NAME=value (also
// "export NAME=value", as a shell reads it), the value bare or in single or
// double quotes; '#' begins a comment line; other names are left alone.
// Throws ERLError (naming the file, never a value) when File is missing, is no
// file, belongs to another user, may be read or written by others, or cannot be
// read.
TFirebirdCredentials ReadFirebirdCredentials(const std::string& File);

}  // namespace folha
