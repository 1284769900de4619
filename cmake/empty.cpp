// Placeholder translation unit for folders that hold only headers.
