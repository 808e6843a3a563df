// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files in progress: the page store's temporary page files and partial saves.
//
// Where Linux and the file system allow, they are unnamed (O_TMPFILE): nothing
// is left to remove however the process ends, and a save is linked into place
// only when complete. Elsewhere they are named Prefix<pid>-<random>Suffix,
// held under a lock by their owner, removed at exit and on SIGINT, SIGTERM and
// SIGHUP (the signal is then delivered as before), and a later run removes
// those a killed process left (RemoveStaleTempFiles). Either way they are
// created with mode 0600.
//
// FOLHA_NAMED_TEMP_FILES=1 in the environment selects the named files, as on a
// file system without O_TMPFILE (tests use it).
#include <string>

#include "pages/RLMessages.h"

namespace folha {

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp,
// without a trailing slash. Throws ERLError naming the folder when it does not
// exist, is not a folder or cannot be written to.
std::string TempDirectory();

// False when FOLHA_NAMED_TEMP_FILES is set or unnamed files could not be linked
// into place (no /proc).
bool UnnamedTempFilesEnabled();

struct TRLTempFile {
  int Fd = -1;
  std::string Name;  // the name in the directory; empty for an unnamed file
  std::string Path;  // opens it again: the folder and Name, or /proc/self/fd/<Fd> when unnamed
};

// Creates a private file in progress in the directory DirFd; DirPath (ending
// in '/' or empty for the current directory) names it for the exit-time
// cleanup. PageFile: listed by TempFileNames() (RLPageStore.h). Returns false
// with errno set when no file could be made.
bool CreateTempFileIn(int DirFd, const std::string& DirPath, const char* Prefix, const char* Suffix,
                      bool PageFile, TRLTempFile& Out, bool Named = false);

// A private scratch file of this process in the folder Dir (the page file, a
// print spool), open for reading and writing; Path names it for code that opens
// files by name (Qt, libcups), valid while Fd is open. Files of our naming that
// killed runs left in Dir are removed first (once per folder and process).
// Throws ERLError What (a message of the folder and the reason: "Cannot create a
// temporary file in <Dir>: <reason>"). RemoveScratchFile
// after closing Fd. Named: always a named file, for code that opens it by name
// after Fd is closed (SQLite follows the /proc link to a name that does not exist).
TRLTempFile CreateScratchFile(const std::string& Dir, const char* Prefix, const char* Suffix, bool PageFile,
                              bool Named = false, TRLMsg What = TRLMsg::TempFileCannotCreate);
void RemoveScratchFile(const TRLTempFile& File);

// A fresh name of our naming for the directory, not yet taken when it is drawn.
std::string TempFileNameFor(const char* Prefix, const char* Suffix);

// Gives the unnamed file Fd the name Name in DirFd. Returns -1 with errno set
// (EEXIST when the name is taken).
int LinkUnnamedFile(int Fd, int DirFd, const char* Name);

// Removes files of our naming in DirFd that belong to this user and were left
// by a process that has gone (their owner's lock is free).
void RemoveStaleTempFiles(int DirFd, const char* Prefix, const char* Suffix);

// The page store's page files in TempDirectory(): kPageFilePrefix<pid>-<random>kPageFileSuffix.
inline constexpr char kPageFilePrefix[] = "~fr";
inline constexpr char kPageFileSuffix[] = ".tmp";
// The sweep that making a page file starts with, for a run that may make none
// (its pages go straight to the writer): page files of gone runs still go.
// Best effort: a temporary folder that cannot be used is left to whatever
// needs it to say so.
void RemoveStalePageFiles();

// PageFile: listed by TempFileNames() (RLPageStore.h). Unnamed: only listed
// (Name is its /proc name), nothing to remove.
void RegisterTempFile(const std::string& Name, bool PageFile, bool Unnamed = false);
// Call after removing the file, or when it has been renamed into place.
void UnregisterTempFile(const std::string& Name);

}  // namespace folha
