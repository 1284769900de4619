// The texts of the events of a peripheral's trunk, trunk group and monitor rows, added to the built-in
// message table once.
#pragma once

void AddTableRowEventTexts();
