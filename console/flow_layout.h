// A layout that places its widgets in rows from left to right and starts a
// new row where the next one no longer fits, so a row of buttons wider than
// its window wraps instead of running out of sight. Its height follows from
// the width it is given (height for width).
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
 public:
  // spacing: between two items of a row and between two rows, in pixels.
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 2);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in rect when place is set; returns the height the rows take.
  int Arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> items_;
  int gap_;
};
