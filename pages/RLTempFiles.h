#pragma once
// Files this process must not leave behind: removed at exit and on SIGINT,
// SIGTERM and SIGHUP (the signal is then delivered as before). Used by the page
// store for its temporary page files and by TRLAtomicFile for partial saves.
#include <string>

namespace folha {

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp,
// without a trailing slash. Throws ERLError naming the folder when it does not
// exist, is not a folder or cannot be written to.
std::string TempDirectory();

// PageFile: listed by TempFileNames() (RLMetaFile.h).
void RegisterTempFile(const std::string& Name, bool PageFile);
// Call after removing the file, or when it has been renamed into place.
void UnregisterTempFile(const std::string& Name);

}  // namespace folha
