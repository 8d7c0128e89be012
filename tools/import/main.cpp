// varnok-import ARCHIVE [DIR]: unpacks a data pack made for Windows into a
// data folder, checks it and says how to drive it.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "data_check.h"
#include "pack_import.h"
#include "persistence/data_folders.h"
#include "platform/files.h"
#include "platform/posix/json_store.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: varnok-import [--force] ARCHIVE [DIR]\n";

constexpr const char* kHelp = R"(
Unpacks a data pack made for Windows (ZIP, LZH, 7z, tar and every other
format libarchive reads) into DIR, by default a folder named after the
archive in the working directory. Japanese names the pack keeps in cp932
become UTF-8, and "\" in names separates folders. Folders whose names differ
only in letter case become one, as they were on Windows.

Entries that would land outside DIR are refused, each on a line of its own:
absolute paths, paths with "..", symbolic and hard links, devices and FIFOs.
A file that is already there is not written over (and is named) unless
--force is given.

Then it finds the data folder (the shallowest folder holding tessaron.dat),
checks it as varnok-lint does, keeps it among the recent data folders that
the title window offers, and prints the command that drives it.

  --force   write over files that are already there

Exit status:
  0  imported, and the data folder checks clean
  1  imported, but the check found problems, or the pack holds no data folder
  2  refused or failed: an entry was refused, the archive could not be read
     to its end (damaged, cut short, or no archive at all), or DIR could not
     be written
)";

// The folder a pack goes to when none is given: its name without the
// archive's extensions, in the working directory.
std::string DefaultFolder(const std::string& archive) {
  // stem drops the last extension, and a second drop turns "pack.tar.gz" into "pack"; a name that
  // is not UTF-8 is decoded from cp932 and kept as it is when that fails too.
  std::string stem = fs::path(archive).stem().string();
  if (fs::path(stem).extension() == ".tar") stem = fs::path(stem).stem().string();
  if (!varnok::IsUtf8(stem)) stem = varnok::Cp932ToUtf8(stem).value_or(stem);
  return (fs::current_path() / stem).string();
}

// For a shell's double quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Escapes the four characters that stay special inside shell double quotes: a$b becomes
    // "a\$b".
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Up to 20 problems; the checker itself shows them all.
int ShowCheck(const std::string& folder) {
  constexpr size_t kShown = 20;
  std::vector<varnok::DataProblem> problems = varnok::CheckDataSet(folder);
  int errors = 0;
  // Errors are counted before the list is cut, so the totals printed cover every problem.
  for (const varnok::DataProblem& p : problems) errors += p.error ? 1 : 0;
  const int warnings = static_cast<int>(problems.size()) - errors;
  if (problems.empty()) {
    std::cout << "The check found no problems.\n";
    return 0;
  }
  const size_t all = problems.size();
  // Any problem, even a lone warning, makes the result 1.
  if (all > kShown) problems.resize(kShown);
  varnok::PrintProblems(problems, false, std::cout);
  std::cout << "The check found " << errors << (errors == 1 ? " error" : " errors") << " and "
            << warnings << (warnings == 1 ? " warning" : " warnings");
  if (all > kShown) std::cout << "; varnok-lint " << Quoted(folder) << " lists them all";
  std::cout << ".\n";
  return 1;
}

int Import(const std::string& archive, const std::string& dir, bool force) {
  std::error_code ec;
  // With an error code the check returns false rather than throwing, and that case is reported as
  // a missing file too.
  if (!fs::is_regular_file(archive, ec)) {
    std::cerr << "varnok-import: " << archive << ": no such file\n";
    return 2;
  }
  // Resolved as varnok resolves its data folder, so that both keep the same
  // name for it among the recent data folders.
  const std::string folder =
      fs::weakly_canonical(fs::absolute(dir.empty() ? DefaultFolder(archive) : dir), ec).string();
  fs::create_directories(folder, ec);
  // ec may come from weakly_canonical or from create_directories.
  if (ec || !fs::is_directory(folder)) {
    std::cerr << "varnok-import: cannot make the folder " << folder << ": " << ec.message() << '\n';
    return 2;
  }

  std::cout << "Unpacking " << archive << " into " << folder << '\n';
  varnok::ProgressPrinter progress(std::cout, isatty(STDOUT_FILENO));
  varnok::UnpackRequest request{archive, folder, force,
                                [&progress](const varnok::UnpackProgress& p) { progress.Show(p); }};
  const varnok::UnpackResult unpacked = varnok::UnpackArchive(request);
  progress.Finish();

  for (const std::string& line : unpacked.refused) std::cerr << "refused: " << line << '\n';
  std::cout << "Unpacked " << unpacked.files << (unpacked.files == 1 ? " file" : " files") << " ("
            << varnok::Megabytes(unpacked.bytes) << " MB)";
  if (!unpacked.refused.empty()) std::cout << "; " << unpacked.refused.size() << " refused";
  std::cout << ".\n";
  // A read or write failure ends the import with 2 before any data folder is sought.
  if (!unpacked.failure.empty()) {
    std::cerr << "varnok-import: " << unpacked.failure << '\n';
    for (const std::string& file : unpacked.partial)
      std::cerr << "left incomplete: " << file << '\n';
    if (unpacked.files > 0) {
      std::cerr << "The " << unpacked.files << " files before it are whole, in " << folder << ".\n";
    }
    return 2;
  }
  // Refused entries make the status 2 even when everything else unpacked; the max calls below keep
  // it there.
  int status = unpacked.refused.empty() ? 0 : 2;

  const std::optional<std::string> data = varnok::FindDataFolder(folder);
  if (!data) {
    std::cout << "This pack holds no data folder: no tessaron.dat came with it. A train or an\n"
                 "add-on belongs in the data folder of its line (varnok-import ARCHIVE FOLDER).\n";
    // With nothing refused this gives 1; with refusals it stays 2.
    return std::max(status, 1);
  }
  std::cout << "Data folder: " << *data << '\n';
  status = std::max(status, ShowCheck(*data));

  varnok::JsonStore store(varnok::JsonStore::DefaultStorePath(), [](const std::string& message) {
    std::cerr << "varnok-import: " << message << '\n';
  });
  // Failing to remember the folder only warns and leaves the exit status as it is.
  if (!varnok::RememberDataFolder(store, *data)) {
    std::cerr << "varnok-import: the folder could not be kept among the recent data folders\n";
  }
  std::cout << "Drive it with:\n  varnok --data " << Quoted(*data)
            << "\nThe title window lists it among the recent data folders.\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    // Options may come anywhere among the operands; a lone "-" counts as an operand.
    if (std::strcmp(argv[i], "--force") == 0) {
      force = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage << kHelp;
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "varnok-import: unknown option " << argv[i] << '\n' << kUsage;
      return 2;
    } else {
      operands.emplace_back(argv[i]);
    }
  }
  // Exactly one archive and at most one folder are accepted.
  if (operands.empty() || operands.size() > 2) {
    std::cerr << kUsage;
    return 2;
  }
  return Import(operands[0], operands.size() > 1 ? operands[1] : "", force);
}
