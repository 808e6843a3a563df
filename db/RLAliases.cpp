// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLAliases.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "db/RLIniFile.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

// Locates the alias file, an ini file of named database connections, and turns one section of it
// into a checked TRLAlias. FindAlias joins the two steps: FindAliasFile settles the path, then
// ReadAlias parses the file with ParseIni, picks the section and checks it against the keys its
// driver accepts. Section names, keys and driver names are compared in lower case, for ASCII
// letters only, while other values keep their case. A refusal is thrown as ERLError, and no
// connection is opened here.
std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](unsigned char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : char(C); });
  return S;
}

// A value may carry a trailing comment ("sqlite   ; or postgresql"); a ';' or '#'
// only starts one at the beginning or after white space, so "a;b" stays whole.
// Double quotes keep everything inside them.
std::string CleanValue(const std::string& Raw) {
  std::string V = Trim(Raw);
  // A quoted value ends at the second quote and the rest is dropped. Without a closing quote the
  // text is treated as unquoted, its opening quote included.
  if (V.size() >= 2 && V.front() == '"') {
    size_t Q = V.find('"', 1);
    if (Q != std::string::npos) return V.substr(1, Q - 1);
  }
  for (size_t I = 0; I < V.size(); ++I) {
    if ((V[I] == ';' || V[I] == '#') && (I == 0 || V[I - 1] == ' ' || V[I - 1] == '\t'))
      return Trim(V.substr(0, I));
  }
  return V;
}

// The most section names that the message about an unknown alias spells out; beyond this it gives
// their number.
constexpr size_t kListedAliases = 20;

struct TSection {
  std::string Name;
  std::map<std::string, std::string> Keys;  // lower-case key -> value
};

// Keeps sections in file order, and repeated names as separate entries. Within a section a
// repeated key takes its last value. Entries before the first section, and those without a value,
// are dropped.
std::vector<TSection> ParseIni(const std::string& File) {
  std::vector<TSection> Sections;
  TIniLines Lines;
  Lines.Comments = ";#";
  Lines.SkipBom = true;
  Lines.Section = [&](const std::string& Name) { Sections.push_back({Name, {}}); };
  Lines.Entry = [&](const std::string& Key, const std::string* Value) {
    if (Value && !Sections.empty()) Sections.back().Keys[Lower(Key)] = CleanValue(*Value);
  };
  if (!ReadIniLines(File, Lines)) throw ERLError(RLMsg(TRLMsg::AliasFileUnreadable, File));
  return Sections;
}

std::string EnvOrEmpty(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? std::string(V) : std::string();
}

bool IsFile(const std::string& Path) {
  QFileInfo Info(QString::fromUtf8(Path));
  return Info.exists() && Info.isFile();
}

}  // namespace

// Lists the places to look in, the preferred one first. FOLHA_ALIASES replaces the whole list, so
// a wrong path there is reported instead of being passed over for another file.
std::vector<std::string> AliasFileCandidates() {
  // An empty variable counts as unset, as with the XDG variables.
  if (!EnvOrEmpty("FOLHA_ALIASES").empty()) return {EnvOrEmpty("FOLHA_ALIASES")};
  std::string Config = EnvOrEmpty("XDG_CONFIG_HOME");
  // Relative XDG paths are invalid and must be ignored.
  if (Config.empty() || Config[0] != '/') {
    std::string Home = EnvOrEmpty("HOME");
    if (Home.empty()) Home = QDir::homePath().toStdString();
    Config = Home + "/.config";
  }
  return {Config + "/folha/aliases.ini", "/etc/folha/aliases.ini"};
}

// An explicit path that is not a file throws without trying the other places. Otherwise the first
// existing candidate wins, and the result is made absolute.
std::string FindAliasFile(const std::string& Explicit) {
  if (!Explicit.empty()) {
    if (!IsFile(Explicit)) throw ERLError(RLMsg(TRLMsg::AliasFileNotFound, Explicit));
    return QFileInfo(QString::fromUtf8(Explicit)).absoluteFilePath().toStdString();
  }
  std::vector<std::string> Places = AliasFileCandidates();
  for (const std::string& P : Places)
    if (IsFile(P)) return QFileInfo(QString::fromUtf8(P)).absoluteFilePath().toStdString();
  std::string Msg;
  for (size_t I = 0; I < Places.size(); ++I) {
    if (I) Msg += ", ";
    Msg += Places[I];
  }
  // Tells the user whether the places listed came from the variable or from the default search.
  const bool FromVariable = !EnvOrEmpty("FOLHA_ALIASES").empty();
  throw ERLError(RLMsg(FromVariable ? TRLMsg::AliasFileNotFoundInVariable : TRLMsg::AliasFileNotFoundIn, Msg));
}

TRLAlias ReadAlias(const std::string& File, const std::string& Name) {
  std::vector<TSection> Sections = ParseIni(File);
  // Case and outer blanks do not matter, and the first matching section wins; a later one of the
  // same name is ignored.
  const std::string Want = Lower(Trim(Name));
  // Points into Sections, which must therefore stay unchanged until the function ends.
  const TSection* Found = nullptr;
  for (const TSection& S : Sections)
    if (Lower(S.Name) == Want) {
      Found = &S;
      break;
    }
  if (!Found) {
    std::string Msg = RLMsg(TRLMsg::AliasUnknown, Name, File);
    // The names help when there are a few; a file of thousands would bury the message.
    if (!Sections.empty() && Sections.size() <= kListedAliases) {
      std::string Names;
      for (size_t I = 0; I < Sections.size(); ++I) Names += (I ? ", " : "") + Sections[I].Name;
      Msg = RLMsg(TRLMsg::AliasUnknownListed, Name, File, Names);
    } else if (!Sections.empty()) {
      Msg = RLMsg(TRLMsg::AliasUnknownCounted, Name, File, Sections.size());
    }
    throw ERLError(Msg);
  }

  const std::string Where = RLMsg(TRLMsg::AliasWhere, Found->Name, File);
  // Key must be given in lower case, as ParseIni stores it. A missing key reads as an empty
  // string, so the checks below treat missing and empty alike.
  auto Get = [&](const char* Key) {
    auto It = Found->Keys.find(Key);
    return It == Found->Keys.end() ? std::string() : It->second;
  };
  const std::string DriverName = Lower(Get("driver"));
  const TRLDriver* Driver = FindDriver(DriverName);
  // Runs before the driver is checked, so a stored password is refused even when the driver is
  // missing or unknown. The words are searched anywhere in the key, so db_password is caught too.
  // A driver's own message takes precedence over the general one.
  for (const auto& [Key, Value] : Found->Keys) {
    if (Key.find("password") != std::string::npos || Key.find("passwd") != std::string::npos ||
        Key.find("pwd") != std::string::npos) {
      if (Driver && Driver->PasswordPlace) throw ERLError(RLMsg(*Driver->PasswordPlace, Where, Key));
      throw ERLError(RLMsg(TRLMsg::AliasHoldsPassword, Where, Key));
    }
  }
  if (DriverName.empty()) throw ERLError(RLMsg(TRLMsg::AliasNoDriver, Where, DriverNames()));
  if (!Driver) throw ERLError(RLMsg(TRLMsg::AliasUnknownDriver, Where, Get("driver"), DriverNames()));
  // A misspelt key stops here with the list of accepted ones; ignored, it would leave a setting
  // silently without effect.
  for (const auto& [Key, Value] : Found->Keys) {
    if (Key == "driver" || std::find(Driver->Keys.begin(), Driver->Keys.end(), Key) != Driver->Keys.end()) continue;
    std::string Known = "driver";
    for (std::string_view K : Driver->Keys) Known += ", " + std::string(K);
    throw ERLError(RLMsg(TRLMsg::AliasUnknownKey, Where, Key, Known));
  }

  TRLAlias A;
  A.Name = Found->Name;
  A.FileName = File;
  A.Driver = Driver;
  A.Database = Get("database");
  A.Host = Get("host");
  A.Port = Get("port");
  A.User = Get("user");
  A.Service = Get("service");
  A.Timeout = Get("connect_timeout");
  // The files of credentials, relative to the alias file as a SQLite file is.
  const auto Beside = [&](const std::string& Path) {
    // An empty path stays empty, or an unset key would turn into the folder itself. With
    // /etc/folha/aliases.ini, ../my.cnf becomes /etc/my.cnf.
    if (Path.empty() || Path[0] == '/') return Path;
    return (std::filesystem::absolute(File).parent_path() / Path).lexically_normal().string();
  };
  A.OptionFile = Beside(Get("option_file"));
  A.CredentialsFile = Beside(Get("credentials_file"));
  // Options follow the order of the driver's list, and empty ones are left out.
  for (const TRLOptionKey& K : Driver->OptionKeys)
    if (const std::string V = Get(std::string(K.Key).c_str()); !V.empty()) A.Options.emplace_back(K.Key, V);

  // The driver's kind decides what the database value means: an existing file, an existing folder
  // or a name on a server.
  switch (Driver->Database) {
    case TRLDatabaseKind::dkFile: {
      if (A.Database.empty()) throw ERLError(RLMsg(TRLMsg::AliasNoDatabaseFile, Where));
      // Joined and cleaned as bytes: a file name need not be UTF-8, and a QString
      // would replace the bytes that are not.
      std::filesystem::path Path(A.Database);
      if (Path.is_relative()) Path = std::filesystem::absolute(File).parent_path() / Path;
      A.Database = Path.lexically_normal().string();
      struct stat St;
      // stat follows symbolic links, so a link to a database file is accepted.
      const bool Exists = ::stat(A.Database.c_str(), &St) == 0;
      if (Exists && S_ISDIR(St.st_mode))
        throw ERLError(RLMsg(TRLMsg::AliasDatabaseIsFolder, Where, A.Database));
      // Never let the driver create an empty database in place of a missing one.
      if (!Exists || !S_ISREG(St.st_mode)) throw ERLError(RLMsg(TRLMsg::AliasDatabaseNotFound, Where, A.Database));
      break;
    }
    case TRLDatabaseKind::dkDirectory: {
      if (A.Database.empty()) throw ERLError(RLMsg(TRLMsg::AliasNoTableFolder, Where));
      QFileInfo Ini(QString::fromUtf8(File));
      // absoluteFilePath leaves an absolute path as it is; a relative one is taken from the alias
      // file's folder.
      QString Path = QDir(Ini.absolutePath()).absoluteFilePath(QString::fromUtf8(A.Database));
      A.Database = QDir::cleanPath(Path).toStdString();
      if (!QFileInfo(Path).isDir()) throw ERLError(RLMsg(TRLMsg::AliasTableFolderNotFound, Where, A.Database));
      break;
    }
    // Either a database or a service is enough. Whether it exists on the server is not checked
    // here.
    case TRLDatabaseKind::dkServer:
      if (A.Database.empty() && A.Service.empty())
        throw ERLError(RLMsg(TRLMsg::AliasNoDatabase, Where));
      break;
  }
  // Digits only, and six at most: the largest value, 999999, fits an int, which the atoi in
  // ConnectTimeout relies on. Signs and decimals are refused.
  if (const std::string T = Get("connect_timeout");
      !T.empty() && (T.find_first_not_of("0123456789") != std::string::npos || T.size() > 6))
    throw ERLError(RLMsg(TRLMsg::AliasBadTimeout, Where, T));
  if (!A.Port.empty() && (A.Port.find_first_not_of("0123456789") != std::string::npos || A.Port.size() > 5))
    throw ERLError(RLMsg(TRLMsg::AliasBadPort, Where, A.Port));
  return A;
}

// Only an empty text gives the default; a written 0 stays 0.
int TRLAlias::ConnectTimeout() const { return Timeout.empty() ? kDefaultConnectTimeout : std::atoi(Timeout.c_str()); }

// An empty ExplicitFile selects the default search.
TRLAlias FindAlias(const std::string& Name, const std::string& ExplicitFile) {
  return ReadAlias(FindAliasFile(ExplicitFile), Name);
}

}  // namespace folha
