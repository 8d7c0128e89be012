/*
 * Keeps where each section of a data file lies and turns scan failures into problems. The watch's
 * closures hold `this` and the reader by reference, so both must outlive the watch.
 */
#include "data/diagnostics.h"

#include <stdexcept>

#include "data/fatal_error.h"

namespace varnok {

const SectionSpan* DataDiagnostics::Section(const std::string& file, const std::string& tag) const {
  const auto f = sections_.find(file);
  if (f == sections_.end()) return nullptr;
  const auto s = f->second.find(tag);
  return s == f->second.end() ? nullptr : &s->second;
}

ScanWatch DataDiagnostics::Watch(const std::string& file, const LineReader& in,
                                 std::function<std::string()> message) {
  ScanWatch watch;
  watch.section = [this, file](const std::string& tag, int tagLine, int lastLine) {
    // Assignment overwrites a repeated tag, so the span kept is that of its last occurrence.
    sections_[file][tag] = SectionSpan{tagLine, lastLine};
  };
  watch.failed = [this, file, &in, message = std::move(message)] {
    Add(DataProblem{file, in.LineNumber(), true, message()});
  };
  return watch;
}

std::string FailureMessage(const std::string& fileError) {
  try {
    // Rethrows the exception being handled so the clauses below can sort it.
    throw;
  } catch (const FatalError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return fileError + " (" + e.what() + ")";
  } catch (...) {
    return fileError;
  }
}

}  // namespace varnok
