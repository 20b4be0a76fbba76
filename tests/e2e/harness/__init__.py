"""The pieces of the end-to-end tests, a module per concern (e2e_util gathers
them under one name)."""
