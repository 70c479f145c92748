import QtQuick

// A list whose rows report to it, as rows cannot see the screen around the list: a row's
// delegate reaches the list through `ListView.view`.
ListView {
    // Sideways drags belong to the rows, which slide to delete.
    flickableDirection: Flickable.VerticalFlick

    // Whether rows show their drag handle.
    property bool reorderable: false

    signal rowActivated(int index, string rowId)
    signal rowMenuRequested(int index, string rowId)
    signal rowDeleteRequested(string rowId)
    // The row at `index` was dragged and let go with its centre at `centreY` of the content.
    signal rowDropped(int index, real centreY)
}
