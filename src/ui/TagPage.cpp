/*
 * Builds the Tag page. Field boxes come from FieldTable and go in a three-column grid: fields
 * marked shown in a fixed grid, the rest in a scrolled More fields section. A guess-from-filename
 * row and a picture panel sit beside them. Each box tracks whether it shows "<differs>" and
 * whether the user typed in it; ShowValues refills boxes from the selection, optionally sparing
 * typed ones, and Enter emits fieldEntered. The guess combo previews while text is typed, and the
 * event filter cancels the preview on Escape or when the focus leaves; Enter or a chosen item
 * applies it.
 */
#include "TagPage.h"

#include <algorithm>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "FormBuild.h"
#include "PicturePanel.h"
#include "tags/FieldTable.h"
#include "ui/base/QtText.h"

namespace quenlar {

using namespace form;

namespace {

// Fields side by side: the seven with album artist, disc and composer take
// four rows.
constexpr int kFieldsPerRow = 3;
// The "More fields" section shows this many rows and scrolls the rest.
constexpr int kMoreRowsShown = 4;

QGridLayout* NewFieldGrid() {
  auto* grid = new QGridLayout;
  // Columns alternate label and box. With three fields per row the boxes sit in columns 1, 3 and 5
  // and take the stretch, while the labels in 0, 2 and 4 keep their width.
  for (int c = 0; c < kFieldsPerRow; ++c) grid->setColumnStretch(2 * c + 1, 1);
  return grid;
}

}  // namespace

TTagPage::TTagPage(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlTag");
  // The fields on the left, the picture area beside them.
  auto* page = new QHBoxLayout(this);
  page->setContentsMargins(Px(this, 6), Px(this, 6), Px(this, 6), Px(this, 6));
  page->setSpacing(Px(this, 10));
  auto* column = new QVBoxLayout;
  column->setSpacing(Px(this, 4));
  page->addLayout(column, 1);
  pictures_ = new TPicturePanel(this);
  page->addWidget(pictures_, 0, Qt::AlignTop);

  auto* more = new QWidget;
  more->setObjectName("pnlMoreFieldsBoxes");
  auto* fixedGrid = NewFieldGrid();
  auto* moreGrid = NewFieldGrid();
  moreGrid->setContentsMargins(0, 0, 0, 0);
  more->setLayout(moreGrid);
  fixedGrid->setHorizontalSpacing(Px(this, 8));
  moreGrid->setHorizontalSpacing(Px(this, 8));

  // Built in table order, which is also the order the Tab key follows.
  const std::span<const TFieldDef> table = FieldTable();
  // boxes_ is indexed by field number, so it is sized to the table before AddBox fills each entry.
  boxes_.resize(table.size());
  int fixedCount = 0, moreCount = 0;
  for (std::size_t field = 0; field < table.size(); ++field) {
    const bool fixed = table[field].shown;
    // Fixed fields are children of the page and the others of the scrolled widget, matching the
    // grid that holds them.
    AddBox(fixed ? static_cast<QWidget*>(this) : more, static_cast<int>(field));
    QGridLayout* grid = fixed ? fixedGrid : moreGrid;
    int& at = fixed ? fixedCount : moreCount;
    // Each grid counts its own fields: the fifth fixed field (at = 4) goes to row 1, with its
    // label in column 2 and its box in column 3.
    grid->addWidget(boxes_[field].label, at / kFieldsPerRow, 2 * (at % kFieldsPerRow));
    grid->addWidget(boxes_[field].edit, at / kFieldsPerRow, 2 * (at % kFieldsPerRow) + 1);
    ++at;
  }
  column->addLayout(fixedGrid);
  // The labels of a part take one width, so that its boxes are alike.
  int labelWidth[2] = {0, 0};
  for (std::size_t field = 0; field < table.size(); ++field)
    labelWidth[table[field].shown] = std::max(labelWidth[table[field].shown], boxes_[field].label->sizeHint().width());
  for (int c = 0; c < kFieldsPerRow; ++c) {
    fixedGrid->setColumnMinimumWidth(2 * c, labelWidth[1]);
    moreGrid->setColumnMinimumWidth(2 * c, labelWidth[0]);
  }

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("pnlMoreFields");
  scroll->setWidget(more);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The section is part of the page, not a well of its own.
  scroll->viewport()->setAutoFillBackground(false);
  more->setAutoFillBackground(false);
  // No horizontal scrolling; with setWidgetResizable the section follows the viewport's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Row height comes from the first box's size hint, with a fallback when the table is empty.
  const int rowHeight = boxes_.empty() ? Px(this, 22) : boxes_.front().edit->sizeHint().height();
  const int moreRows = (moreCount + kFieldsPerRow - 1) / kFieldsPerRow;
  // At most four rows are shown. Ten more fields make (10 + 2) / 3 = 4 rows and so four row
  // heights; seven make 3 rows, which fit without scrolling.
  scroll->setFixedHeight(std::min(moreRows, kMoreRowsShown) * (rowHeight + moreGrid->verticalSpacing()));
  // Hidden until More fields is toggled; ShowMore sets its visibility.
  scroll->hide();
  pnlMoreFields = scroll;
  column->addWidget(scroll);

  BuildGuessRow(this, column);

  auto* label3 = NewLabel(this, "Label3", u"Press [Enter] to change Field values of selected files");
  btnMoreFields = new QToolButton(this);
  btnMoreFields->setObjectName("btnMoreFields");
  btnMoreFields->setText(ToQ(u"More fields"));
  btnMoreFields->setCheckable(true);
  btnMoreFields->setAutoRaise(true);
  btnMoreFields->setArrowType(Qt::RightArrow);
  btnMoreFields->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // When every field is fixed there is nothing more to show, so the button stays disabled.
  btnMoreFields->setEnabled(moreCount > 0);
  btnAllFields = NewButton(this, "btnAllFields", u"All fields...", 90);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(label3, 1);
  bottom->addWidget(btnMoreFields);
  bottom->addWidget(btnAllFields);
  column->addLayout(bottom);
  column->addStretch(1);

  // Default placeholder until SetDiffersText supplies the window's language.
  differsText_ = QStringLiteral("<differs>");
  connect(btnMoreFields, &QToolButton::toggled, this, &TTagPage::ShowMore);
  connect(btnAllFields, &QPushButton::clicked, this, &TTagPage::allFieldsRequested);
}

void TTagPage::AddBox(QWidget* parent, int field) {
  const TFieldDef& f = FieldTable()[static_cast<std::size_t>(field)];
  TBox& box = boxes_[static_cast<std::size_t>(field)];
  box.label = new QLabel(ToQ(f.caption), parent);
  // Object names are built from the caption with ControlNameOf and the prefixes lbl and edt.
  box.label->setObjectName(QStringLiteral("lbl") + ControlNameOf(f.caption));
  box.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  box.edit = NewEdit(parent, "", 60, field);
  box.edit->setObjectName(QStringLiteral("edt") + ControlNameOf(f.caption));
  // The buddy lets the label's mnemonic move the focus to the box.
  box.label->setBuddy(box.edit);
  QLineEdit* e = box.edit;
  // textEdited fires only for user edits, not for setText, so typed marks only what the user
  // changed.
  connect(e, &QLineEdit::textEdited, this, [this, field] { boxes_[static_cast<std::size_t>(field)].typed = true; });
  // Enter in a box that shows "differs" and was not typed in leaves the
  // rows as they are.
  connect(e, &QLineEdit::returnPressed, this, [this, e, field] {
    TBox& b = boxes_[static_cast<std::size_t>(field)];
    if (b.differs && !b.typed) return;
    // typed is cleared once applied, so the next ShowValues with keepTyped refreshes this box.
    b.typed = false;
    Q_EMIT fieldEntered(field, e->text());
  });
}

void TTagPage::BuildGuessRow(QWidget* page, QBoxLayout* column) {
  auto* label2 = NewLabel(page, "Label2", u"Guess Tag from Filename");
  cbTagMacro = NewCombo(page, "cbTagMacro", 170);
  auto* add = NewButton(page, "btnTagMacroAdd", u"+", 22);
  auto* del = NewButton(page, "btnTagMacroDel", u"-", 22);
  auto* guessRow = new QHBoxLayout;
  guessRow->addWidget(label2);
  guessRow->addWidget(cbTagMacro, 1);
  guessRow->addWidget(add);
  guessRow->addWidget(del);
  guessRow->setSpacing(Px(this, 2));
  column->addLayout(guessRow);

  // Typing only previews: a pattern half typed ("/n - /") would put whole
  // names into fields. Enter never adds the typed pattern to the list.
  cbTagMacro->setInsertPolicy(QComboBox::NoInsert);
  QLineEdit* tagMacro = cbTagMacro->lineEdit();
  // The box passes its focus and keys on to its text by direct calls: both
  // are watched.
  tagMacro->installEventFilter(this);
  cbTagMacro->installEventFilter(this);
  connect(tagMacro, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Setting previewing_ on an edit arms the event filter, and every applying path clears it
    // again.
    previewing_ = true;
    Q_EMIT guessPreviewed(text);
  });
  connect(tagMacro, &QLineEdit::returnPressed, this, [this, tagMacro] {
    previewing_ = false;
    Q_EMIT guessRequested(tagMacro->text());
  });
  connect(cbTagMacro, &QComboBox::activated, this, [this](int i) {
    previewing_ = false;
    Q_EMIT guessRequested(cbTagMacro->itemText(i));
  });
  connect(add, &QPushButton::clicked, this, &TTagPage::addPatternRequested);
  connect(del, &QPushButton::clicked, this, &TTagPage::deletePatternRequested);
}

bool TTagPage::eventFilter(QObject* watched, QEvent* event) {
  // The filter acts only while a preview is live; at any other time focus and keys pass through
  // untouched.
  if ((watched == cbTagMacro || watched == cbTagMacro->lineEdit()) && previewing_) {
    const bool escape =
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    // The box's own list takes the focus while it is open; choosing from it
    // applies.
    const bool left = event->type() == QEvent::FocusOut &&
                      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
    if (escape || left) {
      previewing_ = false;
      Q_EMIT guessCancelled();
      // Escape is consumed so the box does not handle it too, while a focus loss is passed on so
      // the box still loses focus normally.
      return escape;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TTagPage::ShowValues(const TShownValues& values, bool keepTyped) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    TBox& box = boxes_[i];
    // With keepTyped, boxes the user typed in keep their text and their typed mark; every other
    // box is reset.
    if (keepTyped && box.typed) continue;
    box.typed = false;
    // Fields beyond values.size() show as empty, not as differing.
    const std::optional<WString> none = WString();
    const std::optional<WString>& value = i < values.size() ? values[i] : none;
    // An empty optional means the rows differ: the box is emptied and shows the differs
    // placeholder instead.
    box.differs = !value.has_value();
    box.edit->setText(box.differs ? QString() : ToQ(*value));
    // A value longer than the box shows its start, where it is read from.
    box.edit->setCursorPosition(0);
    box.edit->setPlaceholderText(box.differs ? differsText_ : QString());
  }
}

void TTagPage::SetDiffersText(const QString& text) {
  differsText_ = text;
  // Only differing boxes get the new placeholder now; the others pick it up at the next
  // ShowValues.
  for (TBox& box : boxes_)
    if (box.differs) box.edit->setPlaceholderText(text);
}

std::vector<std::pair<int, QString>> TTagPage::TypedFields() const {
  std::vector<std::pair<int, QString>> typed;
  for (std::size_t i = 0; i < boxes_.size(); ++i)
    if (boxes_[i].typed) typed.emplace_back(static_cast<int>(i), boxes_[i].edit->text());
  return typed;
}

void TTagPage::ForgetTyped() {
  for (TBox& box : boxes_) box.typed = false;
}

void TTagPage::SetFieldCaption(int field, const QString& text) {
  // Field numbers out of range are ignored.
  if (field >= 0 && static_cast<std::size_t>(field) < boxes_.size())
    boxes_[static_cast<std::size_t>(field)].label->setText(text);
}

QLineEdit* TTagPage::FieldBox(int field) const {
  // nullptr for a field number out of range.
  return field >= 0 && static_cast<std::size_t>(field) < boxes_.size() ? boxes_[static_cast<std::size_t>(field)].edit
                                                                       : nullptr;
}

// isVisibleTo(this) reports the section's own state even while the page itself is hidden.
bool TTagPage::MoreShown() const { return pnlMoreFields->isVisibleTo(this); }

void TTagPage::ShowMore(bool shown) {
  pnlMoreFields->setVisible(shown);
  // When the check state changes, setChecked emits toggled, which calls ShowMore again with the
  // same value, and that second call changes nothing.
  btnMoreFields->setChecked(shown);
  btnMoreFields->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
}

void TTagPage::EnableAllFields(bool enabled) { btnAllFields->setEnabled(enabled); }

}  // namespace quenlar
