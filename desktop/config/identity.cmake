# Who the application is, written down once. The program, the desktop entry and the Windows resources are all made
# from these values. This file only sets variables, so that a build for any system can include it.

set(MIRELAN_PRODUCT_NAME "Mirelan")
set(MIRELAN_PACKAGE_NAME "mirelan-desktop")
set(MIRELAN_COMPANY_NAME "mirelan")

# Names the folder that holds the vault. Were it changed, everyone's vault would be left behind.
set(MIRELAN_IDENTIFIER "app.mirelan.desktop")

set(MIRELAN_VERSION_MAJOR 0)
set(MIRELAN_VERSION_MINOR 1)
set(MIRELAN_VERSION_PATCH 0)
set(MIRELAN_VERSION ${MIRELAN_VERSION_MAJOR}.${MIRELAN_VERSION_MINOR}.${MIRELAN_VERSION_PATCH})

set(MIRELAN_ICON_DIR ${CMAKE_CURRENT_LIST_DIR}/icons)
