// The Windows implementation of the platform layer against the real services (run under Wine).

#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/DosTime.h"
#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

// The folder of the test program, where the child program lies too.
std::string ChildProgram() {
  const std::string self = ProgramPath();
  return self.substr(0, self.find_last_of('\\')) + "\\" VL_TEST_CHILD;
}

class Win32Files : public vltest::TempDirTest {
 protected:
  std::string MakeFile(const std::string& name, DWORD attributes) {
    const std::string path = temp / name;
    vltest::WriteFileText(path, "x");
    EXPECT_TRUE(SetFileAttr(path, static_cast<int32_t>(attributes)));
    return path;
  }
};

TEST_F(Win32Files, HiddenAndSystemFilesExistButTheTimeStampSearchSkipsThem) {
  const int32_t stamp = PackDosDateTime({2001, 10, 15, 16, 45, 26});
  struct Case {
    const char* name;
    int32_t attributes;
    bool stampFound;
  };
  const Case cases[] = {
      {.name = "normal", .attributes = faArchive, .stampFound = true},
      {.name = "readonly", .attributes = faReadOnly | faArchive, .stampFound = true},
      {.name = "hidden", .attributes = faHidden | faArchive, .stampFound = false},
      {.name = "system", .attributes = faSysFile, .stampFound = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp / c.name;
    vltest::WriteFileText(path, "x");
    ASSERT_TRUE(SetFileDosTime(path, stamp));
    ASSERT_TRUE(SetFileAttr(path, c.attributes));
    EXPECT_TRUE(FileExists(path));
    // Wine reports the archive bit for every file; Windows keeps what was set.
    EXPECT_EQ(GetFileAttr(path) & ~faArchive, c.attributes & ~faArchive);
    EXPECT_EQ(FindFileDosTime(path).has_value(), c.stampFound);
    if (c.stampFound) {
      EXPECT_EQ(*FindFileDosTime(path), stamp);
    }
    SetFileAttr(path, faArchive);  // so that the temporary folder can go
  }
  EXPECT_FALSE(FileExists(temp.Path()));
  EXPECT_FALSE(FindFileDosTime(temp.Path()).has_value());
  // One exact path: a wildcard never finds another file.
  EXPECT_FALSE(FindFileDosTime(temp / "norm*").has_value());
  EXPECT_FALSE(FindFileDosTime(temp / "?ormal").has_value());
}

TEST_F(Win32Files, FileStreamSetsTheLocalDosTimeBeforeClosing) {
  const std::string path = temp / "f.txt";
  const int32_t stamp = PackDosDateTime({2024, 2, 29, 23, 59, 58});
  {
    TFileStream out(path, TFileMode::fmCreate);
    out.WriteBuffer("abc", 3);
    ASSERT_TRUE(out.SetDosTime(stamp));
  }
  EXPECT_EQ(FindFileDosTime(path), stamp);
  EXPECT_FALSE(SetFileDosTime(path, PackDosDateTime({2001, 2, 1, 24, 0, 0})));  // no such hour
}

TEST_F(Win32Files, RenameReplaceMovesOverAnExistingFile) {
  vltest::WriteFileText(temp / "a", "new");
  vltest::WriteFileText(temp / "b", "old");
  ASSERT_TRUE(RenameReplace(temp / "a", temp / "b"));
  EXPECT_EQ(vltest::ReadFileText(temp / "b"), "new");
  EXPECT_FALSE(FileExists(temp / "a"));
}

TEST_F(Win32Files, FreeSpaceFollowsTheDriveLetterOrTheCurrentDrive) {
  EXPECT_GT(VolumeFreeBytes("C:\\no\\such\\file"), 0.0);
  EXPECT_GT(VolumeFreeBytes("c:"), 0.0);
  EXPECT_GT(VolumeFreeBytes("relative\\file.txt"), 0.0);  // the current drive
  EXPECT_EQ(VolumeFreeBytes("Q:\\file.txt"), -1.0);       // a drive that is not there
}

TEST_F(Win32Files, ListsAFolderSortedWithoutDotEntries) {
  vltest::WriteFileText(temp / "b", "");
  vltest::WriteFileText(temp / "a", "");
  ASSERT_TRUE(CreateDir(temp / "c"));
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ListDirectory(temp.Path() + "\\"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Win32Names, ArchiveNamesAreWindowsPaths) {
  EXPECT_EQ(ArchiveNameToPath("docs\\caf\xE9.txt"), "docs\\caf\xE9.txt");
  EXPECT_EQ(PathToArchiveName("docs\\caf\xE9.txt"), "docs\\caf\xE9.txt");
  EXPECT_TRUE(IsPathDelimiter('\\'));
  EXPECT_TRUE(IsPathDelimiter('/'));
  EXPECT_EQ(ProgramFilesFolder(), "C:\\Program Files");  // a 32-bit Wine prefix, as a 32-bit Windows
}

TEST(Win32Time, DatesUseTheUsersFormatsAndLeaveMidnightOut) {
  const std::string withTime = FormatDateTime(37179.698201);  // 15 October 2001, 16:45:24
  EXPECT_NE(withTime.find("2001"), std::string::npos) << withTime;
  EXPECT_NE(withTime.find("45"), std::string::npos) << withTime;
  const std::string dateOnly = FormatDateTime(37179.0);
  EXPECT_NE(dateOnly.find("2001"), std::string::npos) << dateOnly;
  EXPECT_EQ(withTime.rfind(dateOnly + " ", 0), 0u) << withTime << " / " << dateOnly;
  EXPECT_EQ(dateOnly.find(':'), std::string::npos) << dateOnly;
  // Before 1601 the system formats no date: the ISO form stands in.
  EXPECT_EQ(FormatDateTime(-693593.0), "0001-01-01");
  EXPECT_THROW(FormatDateTime(1e300), EConvertError);
  EXPECT_THROW(FormatDateTime(-693594.0), EConvertError);  // before the year 1
  EXPECT_THROW(FormatDateTime(std::nan("")), EConvertError);
}

// ---------------------------------------------------------------------------------------------------
// Registry (the Wine prefix's HKEY_LOCAL_MACHINE)
// ---------------------------------------------------------------------------------------------------

class Win32Registry : public ::testing::Test {
 protected:
  const std::string key = "\\Software\\VerbolanteTests\\" + std::to_string(::GetCurrentProcessId());
  void TearDown() override {
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.substr(1).c_str());
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\VerbolanteTests");
  }
};

TEST_F(Win32Registry, StringValuesRoundTripUnderTheMachineKey) {
  TRegistry registry;
  EXPECT_FALSE(registry.OpenKey(key, false));                     // not there yet, and not created
  EXPECT_THROW(registry.WriteString("RootDir", "x"), Exception);  // no key open
  ASSERT_TRUE(registry.OpenKey(key, true));
  registry.WriteString("RootDir", "C:\\Program Files\\Verbolante\\LX");
  registry.WriteString("Vendor", "0");
  registry.CloseKey();

  TRegistry again;
  ASSERT_TRUE(again.OpenKey(key, false));
  EXPECT_EQ(again.ReadString("RootDir"), "C:\\Program Files\\Verbolante\\LX");
  EXPECT_EQ(again.ReadString("Vendor"), "0");
  EXPECT_FALSE(again.ReadString("Missing").has_value());

  // A value of another type is no string.
  HKEY raw = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.substr(1).c_str(), 0, KEY_WRITE, &raw), ERROR_SUCCESS);
  const DWORD number = 7;
  ::RegSetValueExA(raw, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  ::RegCloseKey(raw);
  EXPECT_FALSE(again.ReadString("Number").has_value());
  again.CloseKey();
  ::RegDeleteValueA(HKEY_LOCAL_MACHINE, "Number");
  HKEY cleanup = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.substr(1).c_str(), 0, KEY_WRITE, &cleanup) == ERROR_SUCCESS) {
    ::RegDeleteValueA(cleanup, "Number");
    ::RegDeleteValueA(cleanup, "RootDir");
    ::RegDeleteValueA(cleanup, "Vendor");
    ::RegCloseKey(cleanup);
  }
}

// ---------------------------------------------------------------------------------------------------
// INI files and the shell
// ---------------------------------------------------------------------------------------------------

class Win32Shell : public vltest::TempDirTest {};

TEST_F(Win32Shell, IniWriteAddsTheEntryAndKeepsTheRest) {
  const std::string file = temp / "Project.lxp";
  vltest::WriteFileText(file, "[Project]\r\nName=Demo\r\n\r\n[Other]\r\nA=1\r\n");
  IniWriteString(file, "project", "Deployed", "1");  // the section name in another case
  // Every byte kept, the blank line before the next section too (the profile API drops it).
  EXPECT_EQ(vltest::ReadFileText(file), "[Project]\r\nName=Demo\r\nDeployed=1\r\n\r\n[Other]\r\nA=1\r\n");

  const std::string fresh = temp / "new.ini";
  IniWriteString(fresh, "Project", "Deployed", "1");
  EXPECT_EQ(vltest::ReadFileText(fresh), "[Project]\nDeployed=1\n");

  // A hidden file stays hidden; its replacement took the place of the old one.
  const std::string hidden = temp / "hidden.lxp";
  vltest::WriteFileText(hidden, "[Project]\r\n");
  ASSERT_TRUE(SetFileAttr(hidden, faHidden));
  IniWriteString(hidden, "Project", "Deployed", "1");
  EXPECT_EQ(vltest::ReadFileText(hidden), "[Project]\r\nDeployed=1\r\n");
  EXPECT_NE(GetFileAttr(hidden) & faHidden, 0);
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"Project.lxp", "hidden.lxp", "new.ini"}));
}

TEST_F(Win32Shell, IniWriteFailuresNameTheReasonAndChangeNothing) {
  const std::string readOnly = temp / "readonly.lxp";
  vltest::WriteFileText(readOnly, "[Project]\r\n");
  ASSERT_TRUE(SetFileAttr(readOnly, faReadOnly));
  ASSERT_TRUE(CreateDir(temp / "folder.lxp"));
  for (const std::string& file : {temp / "no\\such\\folder\\x.lxp", temp / "folder.lxp", readOnly}) {
    SCOPED_TRACE(file);
    try {
      IniWriteString(file, "Project", "Deployed", "1");
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      const std::string expected = "Unable to write to " + file + ": ";
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
      EXPECT_GT(std::string(e.what()).size(), expected.size()) << e.what();
    }
  }
  EXPECT_THROW(IniWriteString("", "Project", "Deployed", "1"), Exception);
  EXPECT_EQ(vltest::ReadFileText(readOnly), "[Project]\r\n");
  EXPECT_NE(GetFileAttr(readOnly) & faReadOnly, 0);
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"folder.lxp", "readonly.lxp"}));
  SetFileAttr(readOnly, 0);
}

TEST_F(Win32Shell, IniWriteNeverWritesThroughAPlantedLink) {
  // Wine's CreateSymbolicLinkA reports success and makes nothing; a link of the Linux underneath is
  // what Wine can show. It shows one to a file as that file, so the write cannot refuse it as Windows
  // refuses a reparse point: it must replace the name, and what the link led to stays as it was.
  const std::string victim = temp / "victim.ini";
  vltest::WriteFileText(victim, "[Project]\r\nOwner=root\r\n");
  const std::string link = temp / "project.lxp";
  if (!vltest::PlantLink(victim, link)) GTEST_SKIP() << "no link can be made here";
  const DWORD attributes = ::GetFileAttributesA(link.c_str());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link the system shows (Windows): refused.
    EXPECT_THROW(IniWriteString(link, "Project", "Deployed", "1"), Exception);
  } else {
    IniWriteString(link, "Project", "Deployed", "1");
    EXPECT_EQ(vltest::ReadFileText(link), "[Project]\r\nOwner=root\r\nDeployed=1\r\n");
  }
  EXPECT_EQ(vltest::ReadFileText(victim), "[Project]\r\nOwner=root\r\n");
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"project.lxp", "victim.ini"}));
}

TEST_F(Win32Shell, ShellLinksAreSavedAndTooLongPathsRefused) {
  const auto programs = StartMenuProgramsFolder();
  ASSERT_TRUE(programs.has_value());
  EXPECT_NE(GetFileAttr(*programs) & faDirectory, 0) << *programs;

  const std::string target = temp / "lexor.exe";
  vltest::WriteFileText(target, "MZ");
  const std::string link = temp / "Lexorium User's Manual.lnk";
  EXPECT_EQ(CreateShellLink(target, temp.Path(), "", link), 0);
  const vltest::Bytes bytes = vltest::ReadFileBytes(link);
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(bytes[0], 0x4C);  // the size of the shell-link header
  EXPECT_EQ(bytes[4], 0x01);  // its class identifier begins 00021401

  // 259 characters and the terminator fit the 260-unit buffer; one more does not.
  std::string tooLong = temp.Path() + "\\";
  tooLong += std::string(260 - tooLong.size(), 'x') + ".lnk";
  EXPECT_NE(CreateShellLink(target, temp.Path(), "", tooLong), 0);
}

TEST_F(Win32Shell, StartsAProgramWithQuotedArgumentsWithoutWaiting) {
  const std::string program = ChildProgram();
  const std::string out = temp / "args.txt";
  ASSERT_TRUE(StartProgram(program, {"write", out, "C:\\Program Files\\Dict\\Demo.lxp"}));
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (FileExists(out)) text = vltest::ReadFileText(out);
  }
  EXPECT_EQ(text, "C:\\Program Files\\Dict\\Demo.lxp\n");
  // A double quote would end the quoting early and smuggle in further arguments.
  EXPECT_FALSE(StartProgram(program, {"write", out, "a\" \"b"}));
  EXPECT_FALSE(StartProgram(temp / "missing.exe", {}));
}

// ---------------------------------------------------------------------------------------------------
// Module resources
// ---------------------------------------------------------------------------------------------------

std::string AsText(const ResourceBytes& r) {
  return std::string(reinterpret_cast<const char*>(r.Data), static_cast<size_t>(r.Size));
}

TEST(Win32Resources, FoundInTheOwnModuleAndInALibrary) {
  const auto own = FindResourceBytes("", "VLTEST", "SAMPLE");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(AsText(*own), "resource bytes");
  EXPECT_FALSE(FindResourceBytes("", "VLTEST", "ABSENT").has_value());
  EXPECT_FALSE(FindResourceBytes("", "TCOMPRESS", "SAMPLE").has_value());

  const auto viaLibrary = FindResourceBytes(ProgramPath(), "VLTEST", "SAMPLE");
  ASSERT_TRUE(viaLibrary.has_value());
  EXPECT_EQ(AsText(*viaLibrary), "resource bytes");
  try {
    FindResourceBytes("nosuchlibrary.dll", "VLTEST", "SAMPLE");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Could not load nosuchlibrary.dll DLL");
  }
}

class Win32ResourceWriting : public vltest::TempDirTest {
 protected:
  const std::string stub = ChildProgram();
  static vltest::Bytes Payload(size_t size, uint32_t seed) { return vltest::RandomBytes(size, seed); }
  static std::optional<vltest::Bytes> Read(const std::string& program, const std::string& type,
                                           const std::string& name) {
    const auto r = FindResourceBytes(program, type, name);
    if (!r) return std::nullopt;
    return vltest::Bytes(r->Data, r->Data + r->Size);
  }
};

TEST_F(Win32ResourceWriting, BundledResourcesReplaceTheStubsOwnAndTheProgramStillRuns) {
  const std::string first = temp / "first.exe";
  const vltest::Bytes big = Payload(3 << 20, 1);
  WriteResources(stub, first,
                 {{"VERBOLANTE", "SUPPORT", vltest::ToBytes("record")}, {"TCOMPRESS", "LEXORIUM", big}});
  EXPECT_EQ(Read(first, "VERBOLANTE", "SUPPORT"), vltest::ToBytes("record"));
  EXPECT_EQ(Read(first, "TCOMPRESS", "LEXORIUM"), big);

  // Bundling again from that program keeps exactly the new payloads.
  const std::string second = temp / "second.exe";
  WriteResources(first, second, {{"TCOMPRESS", "DICTIONARY", vltest::ToBytes("dict")}});
  EXPECT_EQ(Read(second, "TCOMPRESS", "DICTIONARY"), vltest::ToBytes("dict"));
  EXPECT_FALSE(Read(second, "TCOMPRESS", "LEXORIUM").has_value());
  EXPECT_FALSE(Read(second, "VERBOLANTE", "SUPPORT").has_value());

  // Bundling into the stub's own file works too.
  WriteResources(second, second, {{"TCOMPRESS", "LEXORIUM", vltest::ToBytes("tool")}});
  EXPECT_EQ(Read(second, "TCOMPRESS", "LEXORIUM"), vltest::ToBytes("tool"));
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"first.exe", "second.exe"}));

  const std::string out = temp / "ran.txt";
  ASSERT_TRUE(StartProgram(second, {"write", out, "ok"}));
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (FileExists(out)) text = vltest::ReadFileText(out);
  }
  EXPECT_EQ(text, "ok\n");
}

TEST_F(Win32ResourceWriting, RefusesAStubWithSymbolsAndLeavesNoOutput) {
  // The same program with a COFF symbol table pointer in its file header, as an unstripped build has.
  vltest::Bytes program = vltest::ReadFileBytes(stub);
  ASSERT_GT(program.size(), 512u);
  const uint32_t pe = program[60] | program[61] << 8 | program[62] << 16 | uint32_t{program[63]} << 24;
  program[pe + 4 + 8] = 0x10;
  const std::string unstripped = temp / "unstripped.exe";
  vltest::WriteFileBytes(unstripped, program);

  const std::string out = temp / "out.exe";
  EXPECT_THROW(WriteResources(unstripped, out, {{"VLTEST", "X", vltest::ToBytes("x")}}), Exception);
  EXPECT_THROW(WriteResources(temp / "missing.exe", out, {}), Exception);
  EXPECT_FALSE(FileExists(out));
  EXPECT_EQ(ListDirectory(temp.Path()), std::vector<std::string>{"unstripped.exe"});  // no copy left over
}

}  // namespace
}  // namespace vl
