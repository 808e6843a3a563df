// SPDX-License-Identifier: GPL-3.0-or-later
// A main for a fuzz target where libFuzzer is not there (or not wanted): every
// file named, and every file of every folder named, goes once through the
// target's own entry, LLVMFuzzerTestOneInput, in name order. A crash or a
// sanitizer's report ends the run as it would end a fuzzer's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

int main(int Argc, char** Argv) {
  LLVMFuzzerInitialize(&Argc, &Argv);
  std::vector<std::filesystem::path> Inputs;
  for (int I = 1; I < Argc; ++I) {
    const std::filesystem::path P(Argv[I]);
    std::error_code Error;
    if (std::filesystem::is_directory(P, Error)) {
      for (const auto& E : std::filesystem::directory_iterator(P))
        if (E.is_regular_file()) Inputs.push_back(E.path());
    } else if (std::filesystem::is_regular_file(P, Error)) {
      Inputs.push_back(P);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", Argv[I]);
      return 2;
    }
  }
  std::sort(Inputs.begin(), Inputs.end());
  if (Inputs.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...: no input to replay\n", Argv[0]);
    return 2;
  }
  for (const auto& P : Inputs) {
    std::ifstream In(P, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (!In.good() && !In.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", P.c_str());
      return 2;
    }
    std::fprintf(stderr, "%s (%zu bytes)\n", P.c_str(), Bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", Inputs.size());
  return 0;
}
