#pragma once
// Builds benchmark files byte by byte: real MPEG audio frames (silence) with
// the tags a music library holds. Written independently of the tag code
// under test, so that both readers see the same, honestly made files.
#include <string>

namespace quenlar::bench {

enum class CorpusSet { ID3v23, ID3v24, APE, Rewrite, Big };

// The bytes of file number `i` of a set.
std::string MakeCorpusFile(CorpusSet set, int i);
bool ParseCorpusSet(const std::string& name, CorpusSet& set);

}  // namespace quenlar::bench
