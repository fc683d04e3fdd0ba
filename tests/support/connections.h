#pragma once

struct RunSettings;

// Download tests run once per number of segment transfers at once: one at a time, which must
// behave as a plain sequential download, and six, the default.
void add_connection_rows();  // call in initTestCase_data()
int connections_row();       // the current row's number, inside a test function

// count transfers at once, without adapting: the tests that follow requests one by one need it.
void fix_connections(RunSettings& settings, int count);
