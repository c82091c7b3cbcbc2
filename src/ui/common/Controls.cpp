/*
 * Looks up a widget by the number NameControl stored on it.
 */
#include "ui/common/Controls.h"

#include <QVariant>

QWidget* FindControl(QWidget* root, int controlId)
{
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        const QVariant id = child->property(kControlIdProperty);
        // An unset property converts to 0, so without isValid a search for 0 would match widgets
        // that have no id.
        if (id.isValid() && id.toInt() == controlId) {
            return child;
        }
    }
    return nullptr;
}
