#pragma once
// picture: list, add, extract, remove, resize and embed-folder, and the
// pictures of `show --json`.
#include "CommandLine.h"
#include "records/Pictures.h"

namespace quenlar::cli {

void PictureOptions(CLI::App& cmd, Context& ctx);
int RunPicture(Context& ctx);
// The pictures of a record's tag as `show --json` lists them.
nlohmann::ordered_json PicturesJson(TTagRec& rec);
// The first of the records' lists that holds a picture (ID3v2, then APE).
nlohmann::ordered_json PicturesJson(std::initializer_list<TTagRec*> recs);

}  // namespace quenlar::cli
