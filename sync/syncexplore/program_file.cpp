// Finding PROGRAM and reading its ELF headers: a dynamically linked
// executable has an interpreter (PT_INTERP); its needed libraries are the
// DT_NEEDED entries of its dynamic section.
#include "program_file.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace syncexplore {

std::string findProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append("/").append(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

namespace {

template <class T>
bool at(const std::string& file, std::uint64_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// The file offset of virtual address `addr`, through the loadable segments.
bool offsetOf(const std::vector<Elf64_Phdr>& segments, std::uint64_t addr, std::uint64_t& out) {
  for (const Elf64_Phdr& p : segments)
    if (p.p_type == PT_LOAD && addr >= p.p_vaddr && addr - p.p_vaddr < p.p_filesz) {
      out = p.p_offset + (addr - p.p_vaddr);
      return true;
    }
  return false;
}

}  // namespace

std::string whyNotPreloadable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  // Headers and the dynamic section sit in the first part of the file; a
  // bounded read keeps a huge file from costing its size.
  std::string file(static_cast<std::size_t>(16) << 20, '\0');
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  file.resize(static_cast<std::size_t>(in.gcount()));
  Elf64_Ehdr eh;
  if (!at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return "is not an ELF executable";
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64)
    return "is not an x86-64 executable";
  std::vector<Elf64_Phdr> segments;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr p;
    if (!at(file, eh.e_phoff + std::uint64_t{i} * eh.e_phentsize, p)) return "has broken headers";
    segments.push_back(p);
  }
  const Elf64_Phdr* dynamic = nullptr;
  bool interpreter = false;
  for (const Elf64_Phdr& p : segments) {
    if (p.p_type == PT_INTERP) interpreter = true;
    if (p.p_type == PT_DYNAMIC) dynamic = &p;
  }
  if (!interpreter || dynamic == nullptr)
    return "is statically linked: the scheduler library cannot be preloaded into it";
  std::vector<std::uint64_t> needed;
  std::uint64_t strtab = 0;
  for (std::uint64_t o = dynamic->p_offset; o < dynamic->p_offset + dynamic->p_filesz;
       o += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    if (!at(file, o, d) || d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
    if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
  }
  std::uint64_t strings;
  if (!offsetOf(segments, strtab, strings)) return "";
  for (std::uint64_t n : needed) {
    if (strings + n >= file.size()) continue;
    const std::string_view lib(file.data() + strings + n);
    if (lib.starts_with("libtsan") || lib.starts_with("libasan"))
      return std::string("is built with a sanitizer (")
          .append(lib)
          .append("), whose runtime takes the thread calls for itself");
  }
  return "";
}

std::string ownFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string self(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

}  // namespace syncexplore
