/* One line of plain text that marks where the file was included. */
included vers2
