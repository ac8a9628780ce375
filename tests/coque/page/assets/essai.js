// Ce que les essais lisent dans la page : les violations de la politique de
// contenu et les événements reçus.
window.essai = { violations: [], evenements: [], scriptEnLigne: false };
document.addEventListener("securitypolicyviolation", (e) => {
  window.essai.violations.push(e.effectiveDirective);
});
window.essai.attendre = async (condition, essais = 400) => {
  for (let i = 0; i < essais; i++) {
    if (condition()) return true;
    await new Promise((r) => setTimeout(r, 25));
  }
  return condition();
};
window.essai.pret = true;
