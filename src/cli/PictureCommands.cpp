// picture ACTION: the pictures of the files' tags of the kind (ID3v2 by
// default, or APE). Changes are saves like any other: journaled, undoable.
#include "PictureCommands.h"

#include "ImageCodecs.h"

namespace quenlar::cli {

namespace {

// The picture command's options. CLI parsing fills them through PictureOptions, and RunPicture
// reads them. They live in the single global gPicture because the options are bound by reference
// to its fields.
struct PictureArgs {
  std::string action;
  std::string file;
  std::string type;
  std::optional<std::string> description;
  // A name pattern in which <ext> stands for each extracted image's extension, written in each
  // file's folder.
  std::string output = "cover.<ext>";
  bool all = false;
  bool replace = false;
  int max = 1000;
  int quality = 90;
};
PictureArgs gPicture;

constexpr const char* kActions[] = {"list", "add", "extract", "remove", "resize", "embed-folder"};

// A width of zero marks the size as unknown; otherwise the result reads like "500x500".
std::string Size(const TImageFacts& f) {
  return f.width ? std::to_string(f.width) + "x" + std::to_string(f.height) : std::string("size unknown");
}

// "image/jpeg" as stored, or what the list says of a picture whose bytes
// are no image known here.
std::string Kind(const TPictureInfo& p, const TImageFacts& facts) {
  // A link is checked first, so a linked picture says "link" rather than "unknown image".
  // PicturesJson compares against the "unknown image" text, so changing it changes the JSON
  // "image" field.
  if (p.mime == kPictureLink) return "link";
  return facts.mime ? p.mime : "unknown image";
}

int ListPictures(Context& ctx, const std::vector<int>& rows) {
  for (int r : rows) {
    TTagRec& rec = ctx.list->Items(r);
    // A record with no tag object lists no pictures rather than failing.
    const std::vector<TPictureInfo> pictures = rec.TagObj ? rec.TagObj->Pictures() : std::vector<TPictureInfo>();
    if (ctx.json) {
      nlohmann::ordered_json j;
      j["file"] = Out(PathFromNative(RealPath(rec.DiskPath())));
      j["pictures"] = PicturesJson(rec);
      std::cout << j.dump() << End();
      continue;
    }
    if (pictures.empty()) {
      std::cout << OutPath(rec.DiskPath()) << ": no pictures" << End();
      continue;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const TPictureInfo& p = pictures[i];
      // Facts are looked up by the same index as Pictures(), so both must list pictures in one
      // order.
      const TImageFacts facts = PictureFacts(rec, i);
      // Pictures are numbered from one, as in "2 of 3".
      std::cout << OutPath(rec.DiskPath()) << ": " << i + 1 << " of " << pictures.size() << ": "
                << PictureTypeName(p.type) << ", " << Kind(p, facts) << ", " << Size(facts) << ", " << p.size
                << " bytes";
      if (!p.description.empty()) std::cout << ", \"" << ShownQuoted(p.description) << '"';
      std::cout << End();
    }
  }
  return ctx.status;
}

// What a change did to each file: saved, unchanged or kept (with why) on
// stdout; failures are the log's, on stderr.
void PrintChanged(Context& ctx, const TBatchResult& outcomes) {
  for (const TRowOutcome& o : outcomes) {
    const TTagRec& rec = ctx.list->Items(o.row);
    if (o.outcome == TOutcome::Failed) {
      // A failure whose file is already in the log is not reported twice; FlushLog prints it
      // below.
      if (std::find(ctx.log.Files.begin(), ctx.log.Files.end(), rec.ShownNativePath()) == ctx.log.Files.end())
        ctx.Report(rec.DiskPath(), false, "failed", Shown(o.message));
      continue;
    }
    // A non-empty SaveState marks a saved file. Its text is shown unless the outcome carries its
    // own message.
    const bool saved = !rec.SaveState.empty();
    const char* outcome = o.outcome == TOutcome::Kept ? "kept" : saved ? "saved" : "unchanged";
    ctx.Report(rec.DiskPath(), true, outcome, Shown(saved && o.message.empty() ? rec.SaveState : o.message));
  }
  ctx.FlushLog();
}

std::optional<std::uint8_t> TypeArg(const std::string& text) {
  const std::optional<std::uint8_t> type = PictureTypeOfName(text);
  // An unknown name gives nullopt after the message; the caller turns it into a usage exit.
  if (!type) Err() << "picture: unknown --type '" << PrintableNative(text) << "'; give front, back or a number 0..20\n";
  return type;
}

}  // namespace

void PictureOptions(CLI::App& cmd, Context& ctx) {
  // The window's choices are the defaults here too.
  gPicture.max = ctx.options.PictureMaxSide;
  gPicture.quality = ctx.options.PictureQuality;
  cmd.add_option("ACTION", gPicture.action, "list, add, extract, remove, resize or embed-folder")
      ->required()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kActions), std::end(kActions))));
  cmd.add_option("--file", gPicture.file, "add: the image file to embed");
  cmd.add_option("--type", gPicture.type, "add, remove: front, back or a picture type 0..20 (add: front)");
  cmd.add_option("--description", gPicture.description, "add: the picture's description");
  cmd.add_flag("--replace", gPicture.replace, "add: the new picture replaces those of its type");
  cmd.add_option("--output", gPicture.output,
                 "extract: the file name in each file's folder, a name pattern with <ext> (default cover.<ext>)");
  cmd.add_flag("--all", gPicture.all, "remove: every picture");
  cmd.add_option("--max", gPicture.max, "resize: the longest side in pixels (default: the options' MaxSide, 1000)")
      ->check(CLI::Range(kMinPictureSide, kMaxPictureSide));
  cmd.add_option("--quality", gPicture.quality, "resize: the JPEG quality (default: the options' Quality, 90)")->check(CLI::Range(1, 100));
}

int RunPicture(Context& ctx) {
  const std::string& action = gPicture.action;
  if (ctx.tag.kind == tkID3v1) {
    Err() << "picture: an ID3v1 tag holds no pictures; use --kind id3v2 or --kind ape\n";
    return kExitUsage;
  }
  // Usage errors come before any file is read.
  std::optional<std::uint8_t> type;
  // The assignment in the condition sets type only when --type is given. An unset --type leaves
  // type empty and is no error here.
  if (!gPicture.type.empty() && !(type = TypeArg(gPicture.type))) return kExitUsage;
  TNewPicture picture;
  if (action == "add") {
    if (gPicture.file.empty()) {
      Err() << "picture add: give the image with --file IMAGE\n";
      return kExitUsage;
    }
    // An image file that cannot be embedded changes no file.
    if (!ReadImageFile(gPicture.file, type.value_or(kPictureFront), In(gPicture.description.value_or("")), picture)) {
      Err(gPicture.file) << Shown(LastErrorText());
      return kExitFailed;
    }
  }
  // remove needs either a type or --all. When both are given, --all wins below, because nullopt is
  // passed.
  if (action == "remove" && !type && !gPicture.all) {
    Err() << "picture remove: say which with --type TYPE, or --all\n";
    return kExitUsage;
  }
  // Shrinking decodes and encodes images through Qt's codecs, which come
  // with the window's package; without them no file is touched.
  TImageShrink shrink;
  // The library is loaded before any file is read, so a failed load exits with no file touched.
  if (action == "resize") {
    std::string why;
    shrink = LoadImageShrink(why);
    if (!shrink) {
      Err() << "picture resize: Qt's image codecs (libquenlar-imaging.so, installed with the window) cannot be loaded: "
            << why << "\n";
      return kExitFailed;
    }
  }

  if (action == "list") return ListPictures(ctx, ctx.ReadAll());
  if (action == "extract") {
    const TBatchResult outcomes =
        ExtractPictures(*ctx.list, ctx.AllRows(), In(gPicture.output), ctx.tag.kind, ctx.log);
    for (const TRowOutcome& o : outcomes) {
      const TTagRec& rec = ctx.list->Items(o.row);
      // Files that could not be read are skipped here, because the log holds their reason and
      // FlushLog prints it.
      if (o.outcome == TOutcome::Failed && !rec.Loaded) continue;  // the log says why
      ctx.Report(rec.DiskPath(), o.outcome != TOutcome::Failed,
                 o.outcome == TOutcome::Done ? "written" : o.outcome == TOutcome::Kept ? "kept" : "failed",
                 Shown(o.message));
    }
    ctx.FlushLog();
    return ctx.status;
  }
  const std::vector<int> rows = ctx.AllRows();
  TBatchResult outcomes;
  if (action == "add") outcomes = AddPictures(*ctx.list, rows, picture, gPicture.replace, ctx.tag, ctx.log);
  else if (action == "remove") outcomes = RemovePictures(*ctx.list, rows, gPicture.all ? std::nullopt : type, ctx.tag, ctx.log);
  else if (action == "embed-folder")
    outcomes = EmbedFolderCovers(*ctx.list, rows, CoverNamesOr(ctx.options.CoverNames), ctx.tag, ctx.log);
  else outcomes = ResizePictures(*ctx.list, rows, gPicture.max, gPicture.quality, shrink, ctx.tag, ctx.log);
  PrintChanged(ctx, outcomes);
  return ctx.status;
}

// One entry per picture in tag order. Width and height are zero when the bytes are no known image.
nlohmann::ordered_json PicturesJson(TTagRec& rec) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const std::vector<TPictureInfo> pictures = rec.TagObj ? rec.TagObj->Pictures() : std::vector<TPictureInfo>();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const TPictureInfo& p = pictures[i];
    const TImageFacts facts = PictureFacts(rec, i);
    nlohmann::ordered_json j;
    j["type"] = p.type;
    j["type_name"] = PictureTypeName(p.type);
    j["mime"] = p.mime;
    // True unless Kind reports the bytes as an unknown image; a link also counts as true.
    j["image"] = Kind(p, facts) != "unknown image";
    j["description"] = Out(p.description);
    j["bytes"] = p.size;
    j["width"] = facts.width;
    j["height"] = facts.height;
    list.push_back(std::move(j));
  }
  return list;
}

// The first record, in the list's order, that has a tag holding at least one picture gives the
// list; if none does, the list is empty. Every pointer is dereferenced, so none may be null.
nlohmann::ordered_json PicturesJson(std::initializer_list<TTagRec*> recs) {
  for (TTagRec* rec : recs)
    if (rec->HasTag && rec->TagObj && !rec->TagObj->Pictures().empty()) return PicturesJson(*rec);
  return nlohmann::ordered_json::array();
}

}  // namespace quenlar::cli
