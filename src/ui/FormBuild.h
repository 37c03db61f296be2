#pragma once
// Small builders for the main window's controls. Pixel sizes given to them
// are for an 11-pixel character height; the user's font decides how large
// they become.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "ui/base/QtText.h"

namespace quenlar::form {

inline double Scale(const QWidget* w) { return std::max(1.0, w->fontMetrics().height() / 13.0); }
inline int Px(const QWidget* w, int pixels) { return static_cast<int>(pixels * Scale(w) + 0.5); }

inline QLabel* NewLabel(QWidget* parent, const char* name, const char16_t* text) {
  auto* l = new QLabel(ToQ(text), parent);
  l->setObjectName(name);
  return l;
}

inline QLineEdit* NewEdit(QWidget* parent, const char* name, int width, int field = -1) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMinimumWidth(Px(e, width));
  if (field >= 0) e->setProperty("field", field);
  return e;
}

inline QComboBox* NewCombo(QWidget* parent, const char* name, int width) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMinimumWidth(Px(c, width));
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return c;
}

inline QPushButton* NewButton(QWidget* parent, const char* name, const char16_t* text, int width = 64) {
  auto* b = new QPushButton(ToQ(text), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  // The narrow "+" and "-" buttons keep their size; the others grow with
  // their captions.
  if (width < 30) b->setFixedWidth(Px(b, width + 6));
  else b->setMinimumWidth(Px(b, width));
  return b;
}

inline QRadioButton* NewRadio(QWidget* parent, const char* name, const char16_t* text, int code) {
  auto* r = new QRadioButton(ToQ(text), parent);
  r->setObjectName(name);
  r->setProperty("code", code);
  return r;
}

}  // namespace quenlar::form
