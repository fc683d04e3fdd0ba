#pragma once

// Download tests run once per number of segment transfers at once: one at a time, which must
// behave as a plain sequential download, and six, the default.
void add_connection_rows();  // call in initTestCase_data()
int connections_row();       // the current row's number, inside a test function
