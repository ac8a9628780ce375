// Support des en-têtes précompilés (cmake/entetes_precompilees.cmake).
