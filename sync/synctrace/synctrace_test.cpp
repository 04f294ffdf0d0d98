// synctrace as a user runs it: on the genuine traces of the three programs,
// small and large, with and without the counts; its exit statuses and
// messages; and its pictures, parsed as XML and rendered by rsvg-convert.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

using testsupport::describe;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

RunResult run(const std::string& program, std::vector<std::string> args,
              const std::string& input = "", const std::string& cwd = "") {
  RunOptions opts = testsupport::command(program, std::move(args));
  opts.input = input;
  opts.cwd = cwd;
  opts.timeout = std::chrono::seconds(120);
  return testsupport::run_program(opts);
}

// The path of a tool found on PATH, or "" when there is none.
std::string tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// One run of a program, and the counts it ran with.
struct ProgramRun {
  const char* program;
  std::string bin;
  const char* counts;
  const char* summary;  // a part of synctrace's summary with the counts
};

// Runs the program (readerswriters over a file holding "JIG") and returns
// its trace, standard error after standard output.
std::string traceOf(const ProgramRun& r, const TempDir& dir) {
  if (std::string(r.program) == "readerswriters") dir.write("LectRed_shared", "JIG");
  const RunResult p = run(r.bin, words(r.counts), "", dir.str());
  EXPECT_EQ(p.exit_code, 0) << r.program << " " << r.counts << "\n" << describe(p);
  return p.out + p.err;
}

const ProgramRun kRuns[] = {
    {"boundedbuffer", BOUNDEDBUFFER_BIN, "2 2 3 2 2", "4 messages deposited, 4 withdrawn"},
    {"boundedbuffer", BOUNDEDBUFFER_BIN, "3 1 4 6 2", "6 messages deposited, 6 withdrawn"},
    {"boundedbuffer", BOUNDEDBUFFER_BIN, "20 20 20 1000 1000",
     "20000 messages deposited, 20000 withdrawn, 0 left in the ring"},
    {"boundedbuffer", BOUNDEDBUFFER_BIN, "5 3 20 10 8", "40 messages deposited, 30 withdrawn"},
    {"singlelane", SINGLELANE_BIN, "2 3 4", "5 vehicles, 20 passages"},
    {"singlelane", SINGLELANE_BIN, "20 20 30", "40 vehicles, 1200 passages"},
    {"singlelane", SINGLELANE_BIN, "2 2 0", "4 vehicles, 0 passages"},
    {"readerswriters", READERSWRITERS_BIN, "2 2", "10 readings by 2 readers, 12 writes"},
    {"readerswriters", READERSWRITERS_BIN, "10 10",
     "50 readings by 10 readers, 60 writes by 10 writers"},
};

TEST(Synctrace, GenuineTracesPassWithAndWithoutCounts) {
  for (const ProgramRun& r : kRuns) {
    TempDir dir;
    const std::string trace = traceOf(r, dir);
    const std::string name = std::string(r.program) + " " + r.counts;
    std::vector<std::string> withCounts = {r.program, "--counts"};
    for (const std::string& c : words(r.counts)) withCounts.push_back(c);
    for (const auto& args : {std::vector<std::string>{r.program}, withCounts}) {
      const RunResult s = run(SYNCTRACE_BIN, args, trace);
      EXPECT_EQ(s.exit_code, 0) << name << "\n" << describe(s);
      EXPECT_EQ(s.err, "") << name;
      EXPECT_NE(s.out.find(r.summary), std::string::npos) << name << "\n" << s.out;
    }
    if (std::string(r.program) == "readerswriters") {
      // The start given is the start the readings show.
      const RunResult s = run(SYNCTRACE_BIN, {r.program, "--start", "JIG", "-"}, trace);
      EXPECT_EQ(s.exit_code, 0) << name << "\n" << describe(s);
      const RunResult wrong = run(SYNCTRACE_BIN, {r.program, "--start", "JIGS"}, trace);
      EXPECT_EQ(wrong.exit_code, 1) << name << "\n" << describe(wrong);
    }
  }
}

// Readers of a file of many blocks print it block by block, and their blocks
// interleave: the checker follows them by blocks, where a byte-by-byte
// sharing would have too many ways to follow and call the run wrong. Without
// the start, readings that ran together before it was known leave it
// unknown, and the run is still not called wrong.
TEST(Synctrace, ReadingsOfALargeFileAreSharedOutByBlocks) {
  TempDir dir;
  std::mt19937 random(7);
  std::string start(20000, 'A');
  for (char& c : start) c = static_cast<char>('A' + random() % 2);
  dir.write("LectRed_shared", start);
  const RunResult p = run(READERSWRITERS_BIN, {"10", "10"}, "", dir.str());
  ASSERT_EQ(p.exit_code, 0) << describe(p);
  const std::string trace = p.out + p.err;
  for (bool withStart : {false, true}) {
    std::vector<std::string> args = {"readerswriters", "--counts", "10", "10"};
    if (withStart) args.insert(args.end(), {"--start", start});
    const RunResult r = run(SYNCTRACE_BIN, args, trace);
    EXPECT_EQ(r.exit_code, 0) << (withStart ? "with --start\n" : "") << describe(r);
    if (withStart || r.out.find("readings not checked") == std::string::npos) {
      EXPECT_NE(r.out.find("the file ends with 20060 bytes"), std::string::npos) << r.out;
    }
  }
}

TEST(Synctrace, ExitStatusesAndMessages) {
  TempDir dir;
  const std::string broken =
      dir.write("broken.txt",
                "\tProd 0 : Message a ete depose = [T0] bonjour num  0 de prod  0 (de 0)\n"
                "\t\tConso 0 : Message a ete lu = [T0] bonjour num  0 de prod  0 (de 0)\n"
                "\t\tConso 0 : Message a ete lu = [T0] bonjour num  0 de prod  0 (de 0)\n");
  const std::string sound = dir.write(
      "sound.txt", "\tProd 0 : Message a ete depose = [T0] bonjour num  0 de prod  0 (de 0)\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the first line of standard error
  } kCases[] = {
      {{"boundedbuffer", broken},
       1,
       broken + ":3: consumer 0 withdraws message 0 of producer 0 from an empty ring"},
      {{"boundedbuffer", "--counts", "1", "1", "1", "1", "1", broken},
       1,
       broken + ":3: consumer 0 withdraws more than its 1 messages"},
      {{"boundedbuffer", "--counts", "1", "0", "2", "0", "2", sound},
       1,
       sound + ":1: producer 0 deposited 1 of its 2 messages"},
      {{"boundedbuffer", sound}, 0, ""},
      // An endless line ends the check instead of taking all memory.
      {{"singlelane", "/dev/zero"},
       1,
       "/dev/zero:1: a line longer than 64 MiB, which no program prints: \"" +
           std::string(48, '?') + "...\""},
      {{}, 2, "synctrace: which program's trace?"},
      {{"ringbuffer"}, 2, "synctrace: no program named \"ringbuffer\""},
      {{"singlelane", "--counts", "1", "2"},
       2,
       "synctrace: --counts takes 3 counts for singlelane"},
      {{"boundedbuffer", "--counts", "1", "2", "3", "2", "2", sound},
       2,
       "synctrace: counts that boundedbuffer refuses: 4 messages to withdraw for 2 deposited"},
      {{"boundedbuffer", "--svg"}, 2, "synctrace: --svg takes the picture's file"},
      {{"singlelane", "--start", "AB"}, 2, "synctrace: unknown option --start"},
      {{"boundedbuffer", sound, sound}, 2, "synctrace: one trace at most"},
      {{"boundedbuffer", dir.str() + "/missing"},
       2,
       "synctrace: cannot read " + dir.str() + "/missing: No such file or directory"},
      {{"boundedbuffer", dir.str()}, 2, "synctrace: cannot read " + dir.str() + ": Is a directory"},
      {{"boundedbuffer", "--svg", dir.str() + "/no/such/dir.svg", sound},
       2,
       "synctrace: cannot write " + dir.str() + "/no/such/dir.svg: No such file or directory"},
  };
  for (const auto& c : kCases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    const RunResult r = run(SYNCTRACE_BIN, c.args);
    EXPECT_EQ(r.exit_code, c.status) << name << "\n" << describe(r);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << name;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << name;
    }
    if (c.status == 1) {
      EXPECT_EQ(r.err, c.err + "\n") << name << ": one line only";
    }
  }
}

// A summary that cannot be written is a file that cannot be written: status
// 2, since 1 would say that the trace is wrong.
TEST(Synctrace, ASummaryThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  const std::string trace = dir.write(
      "sound.txt", "\tProd 0 : Message a ete depose = [T0] bonjour num  0 de prod  0 (de 0)\n");
  for (const auto& lost : testsupport::kLostOutputs) {
    RunOptions opts = testsupport::command(SYNCTRACE_BIN, {"boundedbuffer", trace});
    lost.apply(opts, dir.str());
    const RunResult r = testsupport::run_program(opts);
    EXPECT_EQ(r.exit_code, 2) << lost.name << "\n" << describe(r);
    EXPECT_EQ(r.err, std::string("synctrace: standard output: write error: ") + lost.reason + "\n")
        << lost.name;
  }
}

// Reads a PNG file; returns its width, its height and its distinct colours.
std::tuple<unsigned, unsigned, std::set<unsigned>, long> pngColours(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {0, 0, {}, 0};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {0, 0, {}, 0};
  std::set<unsigned> colours;
  long notWhite = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const unsigned rgb = pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2];
    colours.insert(rgb);
    if (rgb != 0xffffff) ++notWhite;
  }
  return {image.width, image.height, colours, notWhite};
}

// The picture of each run is XML with an svg root, holds no script and no
// outside reference, and rsvg-convert renders it to a picture that is not
// blank. The picture of a long run stays a few megabytes at most.
TEST(Synctrace, PicturesParseAndRender) {
  const std::string xmllint = tool("xmllint"), rsvg = tool("rsvg-convert");
  if (xmllint.empty() || rsvg.empty())
    GTEST_FAIL() << "xmllint and rsvg-convert are needed (scripts/setup installs them)";
  for (const ProgramRun& r : kRuns) {
    TempDir dir;
    const std::string name = std::string(r.program) + " " + r.counts;
    const std::string trace = traceOf(r, dir);
    const std::string svg = dir.str() + "/run.svg", png = dir.str() + "/run.png";
    std::vector<std::string> args = {r.program, "--svg", svg, "--counts"};
    for (const std::string& c : words(r.counts)) args.push_back(c);
    const RunResult s = run(SYNCTRACE_BIN, args, trace);
    ASSERT_EQ(s.exit_code, 0) << name << "\n" << describe(s);

    const std::string text = dir.read("run.svg");
    EXPECT_LT(text.size(), 3u << 20) << name;
    for (const char* banned : {"<script", "href", "url(", "@import", "<image"})
      EXPECT_EQ(text.find(banned), std::string::npos) << name << ": " << banned;
    const RunResult root = run(xmllint, {"--xpath", "local-name(/*)", svg});
    EXPECT_EQ(root.exit_code, 0) << name << "\n" << describe(root);
    EXPECT_EQ(root.out, "svg\n") << name;
    EXPECT_NE(text.find("<title>" + std::string(r.program) + " " + r.counts + "</title>"),
              std::string::npos)
        << name;

    const RunResult render = run(rsvg, {"-o", png, svg});
    ASSERT_EQ(render.exit_code, 0) << name << "\n" << describe(render);
    const auto [width, height, colours, notWhite] = pngColours(png);
    EXPECT_EQ(width, 1200u) << name;
    EXPECT_GT(height, 200u) << name;
    // Text, axes, the level and the lanes' colours: far from one colour.
    EXPECT_GT(colours.size(), 8u) << name;
    EXPECT_GT(notWhite, static_cast<long>(width) * height / 50) << name;
  }
}

// A broken trace is drawn too, up to the line that broke it.
TEST(Synctrace, ABrokenTraceIsDrawnUpToItsViolation) {
  TempDir dir;
  const std::string svg = dir.str() + "/broken.svg";
  const RunResult r =
      run(SYNCTRACE_BIN, {"singlelane", "--svg", svg}, "0 : nbVoit \n2 : nbVoit dem \n");
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_EQ(r.err, "-:2: admission counts 2 after 0\n");
  EXPECT_NE(dir.read("broken.svg").find("singlelane (counts not given) \u2014 2 lines"),
            std::string::npos);
}

}  // namespace
