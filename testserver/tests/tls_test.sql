-- The server of the TLS wire test (kelvaro-tls-wire-test): a login whose name and password are
-- easy to find in a capture, and a row whose text is too.
CREATE LOGIN tlsreader WITH PASSWORD = 'Tls-pw#Secret1'
GO
CREATE DATABASE vault
GO
USE vault
CREATE USER tlsreader FOR LOGIN tlsreader
EXEC sp_addrolemember 'db_datareader', 'tlsreader'
CREATE TABLE notes (id int NOT NULL PRIMARY KEY, body varchar(60) NOT NULL)
INSERT INTO notes VALUES (1, 'Confidential-row-marker-4711')
GO
