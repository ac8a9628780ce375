// Un module chargé à la demande, comme les morceaux de la vraie page.
export const valeur = "chargé à la demande";
