/*
 * Both constructors set the marker, so each box carries it from creation.
 */
#include "widgets/group_boxes.h"

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) { setProperty(captionFixedProperty, true); }

WideGroupBox::WideGroupBox(QWidget* parent) : QGroupBox(parent) { setProperty(captionFixedProperty, true); }
