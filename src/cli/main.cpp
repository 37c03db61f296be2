// quenlar-cli: the command-line front end. It does the same work as the
// window, over the same code, for scripts.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "tags/ATLCommon.h"

using namespace quenlar;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct FieldOption {
  const char* name;
  std::uint8_t index;
};
constexpr FieldOption kFieldOptions[] = {
    {"artist", tfArtist}, {"title", tfTitle}, {"track", tfTrack}, {"album", tfAlbum},
    {"genre", tfGenre},   {"year", tfYear},   {"comment", tfComment}};

std::string Out(const WString& s) { return WideToUtf8(s); }

void ReportFailure(const WString& path) {
  std::cerr << Out(path) << ": " << Out(LastErrorText()) << '\n';
}

bool HasAudioExtension(WStringView name) {
  for (WStringView ext : {u".mp3", u".MP3", u".ape"})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  return false;
}

// A file argument is taken as it is; a folder gives its audio files.
bool GatherFiles(const std::vector<std::string>& args, std::vector<WString>& files) {
  bool ok = true;
  for (const std::string& arg : args) {
    WString path = PathFromNative(arg);
    if (!FolderExists(path)) {
      files.push_back(path);
      continue;
    }
    if (path.back() != u'/') path += u'/';
    std::vector<TDirEntry> entries;
    if (!ListFolder(path, entries)) {
      ReportFailure(path);
      ok = false;
      continue;
    }
    for (const TDirEntry& e : entries)
      if (!e.isFolder && HasAudioExtension(e.name)) files.push_back(path + e.name);
  }
  return ok;
}

struct Settings {
  std::uint8_t kind = tkID3v1;
  int id3v2Version = 4;
  int encoding = 3;
};

std::unique_ptr<TTagObject> MakeTag(const Settings& s) {
  auto tag = NewTagObject(s.kind);
  if (tag) {
    tag->SetVersion(s.id3v2Version);
    tag->Encoding = s.encoding;
  }
  return tag;
}

int Show(const Settings& s, const std::vector<WString>& files, bool json) {
  int status = kExitOk;
  for (const WString& file : files) {
    auto tag = MakeTag(s);
    if (!tag->ReadFromFile(file)) {
      ReportFailure(file);
      status = kExitFailed;
      continue;
    }
    const WString version = tag->Exists ? tag->GetField(tfVersion) : WString();
    if (json) {
      nlohmann::ordered_json j;
      j["file"] = Out(file);
      j["exists"] = tag->Exists;
      j["version"] = Out(version);
      for (const FieldOption& f : kFieldOptions) j[f.name] = Out(tag->GetField(f.index));
      std::cout << j.dump() << '\n';
    } else {
      std::cout << Out(file) << ":";
      if (!tag->Exists) {
        std::cout << " no tag\n";
        continue;
      }
      std::cout << ' ' << Out(version);
      for (const FieldOption& f : kFieldOptions)
        std::cout << ' ' << f.name << "=\"" << Out(tag->GetField(f.index)) << '"';
      std::cout << '\n';
    }
  }
  return status;
}

int Set(const Settings& s, const std::vector<WString>& files,
        const std::map<std::uint8_t, std::optional<std::string>>& values) {
  int status = kExitOk;
  for (const WString& file : files) {
    auto tag = MakeTag(s);
    bool ok = tag->ReadFromFile(file);
    if (ok) {
      for (const auto& [index, value] : values)
        if (value) tag->SetField(index, Utf8ToWide(*value));
      ok = tag->SaveToFile(file);
    }
    if (!ok) {
      ReportFailure(file);
      status = kExitFailed;
    }
  }
  return status;
}

int Remove(const Settings& s, const std::vector<WString>& files) {
  int status = kExitOk;
  for (const WString& file : files) {
    auto tag = MakeTag(s);
    if (!FileExists(file)) {
      if (!PathExists(file)) SetLastError(ENOENT); else SetLastError(EISDIR);
      ReportFailure(file);
      status = kExitFailed;
      continue;
    }
    if (!tag->RemoveFromFile(file)) {
      ReportFailure(file);
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CLI::App app{"quenlar-cli: show and edit the ID3v1, ID3v2 and APE tags of MP3 and APE files"};
  app.require_subcommand(1);

  std::string kindName = "id3v1";
  int codePage = 0;
  bool json = false;
  int id3v2Version = 4;
  std::string encodingName = "utf8";
  app.add_option("--kind", kindName, "Tag kind")->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  app.add_option("--codepage", codePage, "Legacy code page for 8-bit text (0: from the locale)");
  app.add_flag("--json", json, "One JSON object per file and line");
  app.add_option("--id3v2-version", id3v2Version, "ID3v2 version to write")->check(CLI::IsMember({3, 4}));
  app.add_option("--encoding", encodingName, "ID3v2 text encoding to write")
      ->check(CLI::IsMember({"ansi", "utf16", "utf8"}));

  std::vector<std::string> paths;
  CLI::App* show = app.add_subcommand("show", "Show the tag fields of each file");
  show->add_option("PATH", paths, "Files or folders")->required();

  CLI::App* set = app.add_subcommand("set", "Change only the given fields, then save");
  std::map<std::uint8_t, std::optional<std::string>> values;
  for (const FieldOption& f : kFieldOptions)
    set->add_option(std::string("--") + f.name, values[f.index], std::string("New ") + f.name);
  set->add_option("PATH", paths, "Files or folders")->required();

  CLI::App* remove = app.add_subcommand("remove", "Remove the tag of the kind");
  remove->add_option("PATH", paths, "Files or folders")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  if (codePage != 0 && !CodePageKnown(codePage)) {
    std::cerr << "unknown code page: " << codePage << '\n';
    return kExitUsage;
  }
  SetLegacyCodePage(codePage);

  Settings settings;
  settings.kind = kindName == "id3v2" ? tkID3v2 : kindName == "ape" ? tkAPE : tkID3v1;
  settings.id3v2Version = id3v2Version;
  settings.encoding = encodingName == "ansi" ? 0 : encodingName == "utf16" ? 1 : 3;
  if (!NewTagObject(settings.kind)) {
    std::cerr << "tag kind not available: " << kindName << '\n';
    return kExitUsage;
  }

  std::vector<WString> files;
  int status = GatherFiles(paths, files) ? kExitOk : kExitFailed;
  int result = kExitOk;
  if (*show) result = Show(settings, files, json);
  else if (*set) result = Set(settings, files, values);
  else if (*remove) result = Remove(settings, files);
  return status != kExitOk ? status : result;
}
