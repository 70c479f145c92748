#pragma once
// Read access to the objects of a PDF file with one classic cross-reference
// table, the form Qt's PDF engine writes: the trailer, the dictionary of an
// object, the bytes of an unfiltered stream and the values of dictionary
// entries. Throws ExportError on any other form or on a damaged file.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

namespace ketravo {

class PdfObjects
{
public:
    explicit PdfObjects(const QByteArray& pdf);

    qsizetype crossReferenceOffset() const { return _crossReference; }
    // The trailer dictionary, "<<" to ">>".
    const QByteArray& trailer() const { return _trailer; }
    QList<int> objectNumbers() const { return _offsets.keys(); }
    int generation(int object) const;

    // The object's dictionary, "<<" to ">>"; empty when the object is no
    // dictionary or stream.
    QByteArray dictionary(int object) const;
    // The data of a stream object without filters.
    QByteArray streamData(int object) const;

    // The name an entry holds, without its slash; empty when it holds none.
    static QByteArray name(QByteArrayView dictionary, QByteArrayView key);
    // The object number of the reference an entry holds, directly or as the
    // only element of an array; -1 when it holds none.
    static int reference(QByteArrayView dictionary, QByteArrayView key);

private:
    struct Entry
    {
        qsizetype offset;
        int generation;
    };

    qsizetype _objectBody(int object) const;
    qsizetype _integer(QByteArrayView dictionary, QByteArrayView key) const;

    const QByteArray _pdf;
    qsizetype _crossReference = 0;
    QByteArray _trailer;
    QHash<int, Entry> _offsets;
};

} // namespace ketravo
