#pragma once
// The title and body a user types while a recording runs; the recording flow reads them when
// the recording ends and clears them once the note is saved. Changes are announced through
// changed().

#include <QObject>
#include <QString>

namespace ketravo {

class NoteDraftController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)

public:
    using QObject::QObject;

    const QString& title() const { return _title; }
    const QString& body() const { return _body; }
    void setTitle(QString title);
    void setBody(QString body);

    // Empties both texts.
    void clear();

signals:
    void changed();

private:
    QString _title;
    QString _body;
};

} // namespace ketravo
