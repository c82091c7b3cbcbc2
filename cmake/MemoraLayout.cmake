# Where an installed memora keeps its files, from the install prefix (GNUInstallDirs). With the
# package's prefix /usr: programs in /usr/bin, memora.conf in /etc/memora, the store, the lock and the
# simulated reader's card in /var/lib/memora, the backups in /var/backups/memora, the kiosk session
# in /usr/libexec/memora. A program that runs from anywhere else than the program directory (a build
# tree) keeps finding its files beside its bin/ (src/runtime/InstallLayout.h).
include(GNUInstallDirs)
set(MEMORA_CONF_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/memora)
set(MEMORA_STATE_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/memora)
set(MEMORA_BACKUP_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/backups/memora)
set(MEMORA_LIBEXEC_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/memora)
# Debian 12 keeps the system's units here.
set(MEMORA_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Directory of systemd system units")
