#pragma once
// dmImages: the shared images of the toolbar, 24 x 24, in the order the
// toolbar numbers them, drawn for Quenlar; where the desktop theme has a
// fitting icon for a common command, the theme's icon is used instead.
#include <QIcon>
#include <vector>

namespace quenlar {

inline constexpr int kToolbarImageCount = 18;

class TImageList {
 public:
  TImageList();
  // An empty icon for an index outside the list.
  QIcon Icon(int index) const;
  int Count() const { return static_cast<int>(icons_.size()); }

 private:
  std::vector<QIcon> icons_;
};

// Created at first use, lives until the program ends.
const TImageList& dmImages();
// The program icon, from the desktop theme when it has one installed.
QIcon ProgramIcon();

}  // namespace quenlar
