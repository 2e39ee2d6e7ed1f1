#pragma once

class QScrollArea;
class QString;
class QWidget;

/// Puts a fixed-width column of the window into a vertical scroll area of
/// its own, so that on a low screen the column scrolls instead of clipping
/// its controls, and a column that asks for more height (a taller page) no
/// longer makes the window grow. The area takes the column's place in the
/// caller's layout; returns it.
QScrollArea* scrollColumn(QWidget* column, const QString& objectName);
